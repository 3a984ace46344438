#!/usr/bin/env bash
# Runs the door end to end under valgrind's memcheck, in a plain build (no
# sanitizers): a remote game that is played, quit and recorded; a remote
# visit to every menu screen that ends with the menu's quit; a caller who
# hangs up in the middle of a game; and a local run with the keys on
# standard input. Fails on any memcheck error or any definite, indirect or
# possible leak. Installs valgrind and the build's needs when run as root.
#
#   tools/valgrind.sh
#   KAVRO_VALGRIND_BUILD=dir   build directory (default build-valgrind)
#   KAVRO_JOBS=n               parallel build jobs (default nproc)
set -euo pipefail
cd "$(dirname "$0")/.."
exec </dev/null
. tools/lib/packages.sh

build=${KAVRO_VALGRIND_BUILD:-build-valgrind}

need=()
need_test_build
need_command make make
need_command valgrind valgrind
install_packages "${need[@]}"

# The test programs (fault_caller among them) are only built with testing on.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
  -DKAVRO_SANITIZE=OFF -DKAVRO_FUZZ=OFF >/dev/null
cmake --build "$build" -j"${KAVRO_JOBS:-$(nproc)}" --target kavro fault_caller >/dev/null
kavro=$(realpath "$build/kavro")
caller=$(realpath "$build/fault_caller")

work=$(mktemp -d "${TMPDIR:-/tmp}/kavro-valgrind.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/door" "$work/door/SCORES"
cd "$work/door"

memcheck=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=all
          --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes)

failed=0
run() {
  local name=$1; shift
  local status=0
  "$@" >"$work/$name.out" 2>&1 || status=$?
  local log="$work/$name.memcheck"
  local errors leaks
  errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$log" | tail -n 1)
  leaks=$(grep -E 'definitely lost:|indirectly lost:|possibly lost:|still reachable:|in use at exit:' "$log" |
          sed 's/^==[0-9]*== *//' | tr -s ' ' | paste -sd ';' -)
  local seen
  seen=$(sed -n 's/^fault_caller: \([0-9]*\) bytes received.*/; caller received \1 bytes/p' "$work/$name.out")
  echo "valgrind $name: exit $status; ${errors:-?} errors; ${leaks:-no heap in use at exit}$seen"
  if [ "$status" -ne 0 ] || [ "${errors:-1}" -ne 0 ]; then
    echo "valgrind $name: FAILED; memcheck said:" >&2
    grep -E '^==[0-9]+== ' "$log" | head -n 60 >&2
    cat "$work/$name.out" >&2
    failed=1
  fi
}

remote() {
  local name=$1 keys=$2; shift 2
  run "$name" "$caller" --keys="$keys" --timeout-s=300 "$@" -- \
    "${memcheck[@]}" --log-file="$work/$name.memcheck" "$kavro" -N1 '-S{fd}'
}

# Moves, the arrow keys, quit, no second game, the scoreboard, the end.
remote game 'P8246wasd\e[A\e[B\e[C\e[DQN '
if ! [ -f SCORES/SCORE.001 ] || ! [ -f SCORES.ANS ]; then
  echo "valgrind game: the game was not recorded" >&2
  failed=1
fi
# Credits, the help pages, both bulletins (one of them missing), the quit.
# Spare keys only redraw the menu; the quit is sent thrice in case a screen
# takes one more key than counted.
remote menu 'CxHxxxSxxxxQQQ'
# The caller drops the line during a game: carrier lost, exit code 0.
remote hangup 'P' --hangup-after-ms=5000
# A local run: the sysop's name at the login, then a game, keys on stdin.
run local sh -c "printf 'Valgrind Sysop\rPQN ' | ${memcheck[*]} --log-file='$work/local.memcheck' '$kavro' >/dev/null"

exit $failed
