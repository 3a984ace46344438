# Sourced by the tools that build KAVRO (from the top of the checkout): what
# a tool needs and does not find, installed through apt-get when it runs as
# root, since CI starts it on a clean machine.

# need_command COMMAND PACKAGE: PACKAGE goes on the list `need` unless
# COMMAND is on the PATH.
need_command() { command -v "$1" >/dev/null || need+=("$2"); }

# need_file FILE PACKAGE: PACKAGE goes on the list `need` unless FILE exists.
need_file() { [ -f "$1" ] || need+=("$2"); }

# need_host_build: what building the door host takes (the door needs none of it).
need_host_build() {
  need_file /usr/include/boost/beast.hpp libboost-dev
  need_file /usr/include/vterm.h libvterm-dev
  need_file /usr/include/libssh/server.h libssh-dev
}

# need_test_build: what building the tests takes.
need_test_build() {
  need_command cmake cmake
  need_command g++ g++
  need_command pkg-config pkg-config
  need_file /usr/include/gtest/gtest.h libgtest-dev
  need_file /usr/include/vterm.h libvterm-dev
  need_file /usr/include/png.h libpng-dev
  need_host_build
  # The package test: cpack's dependency list, the manual page rendered, lintian.
  need_command dpkg-shlibdeps dpkg-dev
  need_command man man-db
  need_command lintian lintian
}

# need_web: the browser page's build (npm ci) and its tests: Debian's
# chromium, driven headless, and nginx with a self-signed certificate from
# openssl in front of the host.
need_web() {
  need_command node nodejs
  need_command npm npm
  need_command chromium chromium
  need_command nginx nginx
  need_command openssl openssl
}

# install_packages [PACKAGE...]: installs them, or, when not root, names them
# and exits 1. Nothing to do without packages.
install_packages() {
  [ $# -gt 0 ] || return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: $* (run as root, or install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "$@" >/dev/null
}
