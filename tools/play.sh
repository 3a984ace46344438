#!/usr/bin/env bash
# Builds KAVRO if needed and plays it locally in this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build build -j"$(nproc)" --target kavro >/dev/null
# The door plays in its own directory, where the scores are kept.
mkdir -p build/door/SCORES
cd build/door
exec ../kavro -L "$@"
