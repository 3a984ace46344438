#!/usr/bin/env bash
# Installs what the tests need (when run as root), builds KAVRO twice (plain,
# and with AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test
# in both builds.
#
#   KAVRO_JOBS=n   parallel build and test jobs (default nproc)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib/packages.sh

need=()
need_test_build
need_web
need_command telnet inetutils-telnet
# Real terminals that answer the door's question of their character set.
need_command tmux tmux
need_command xterm xterm
need_command Xvfb xvfb
need_command putty putty
# Real clients of the door server: netkit's rlogin (the npm one comes with
# the tests' own packages).
need_command netkit-rlogin rsh-client
install_packages "${need[@]}"

jobs=${KAVRO_JOBS:-$(nproc)}
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DBUILD_TESTING=ON -DKAVRO_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure
}

# As a machine with only a compiler and CMake builds it: no Boost, no npm, no
# test libraries; the door, its tools and benchmarks build, the host and the
# page are left out.
cmake -S . -B build-door-alone -DKAVRO_WERROR=ON -DCMAKE_DISABLE_FIND_PACKAGE_Boost=ON -DKAVRO_NPM=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON >/dev/null
cmake --build build-door-alone -j"$jobs"

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DKAVRO_SANITIZE=ON
