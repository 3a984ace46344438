#!/usr/bin/env bash
# The tree's style and static checks: clang-format (.clang-format) over every
# C++ file, clang-tidy (.clang-tidy) over the programs' own code (door/,
# game/, host/), and the kit's layering (tools/layers.sh). Installs both when
# run as root.
#
#   KAVRO_JOBS=n   parallel clang-tidy jobs (default nproc)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib/packages.sh

need=()
need_test_build
need_command clang-format clang-format
need_command run-clang-tidy clang-tidy
install_packages "${need[@]}"

bash tools/layers.sh
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

build=build-lint
cmake -S . -B "$build" -DBUILD_TESTING=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# The generated sources (the art) must exist before clang-tidy reads the game.
cmake --build "$build" -j"${KAVRO_JOBS:-$(nproc)}" --target kavro_game >/dev/null
# clang's -Wconversion also warns of sign changes, which gcc's (the build's) does not.
run-clang-tidy -p "$build" -quiet -j "${KAVRO_JOBS:-$(nproc)}" -extra-arg=-Wno-sign-conversion \
  "$(pwd)/(door|game|host)/"
