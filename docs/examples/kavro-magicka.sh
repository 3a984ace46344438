#!/bin/sh
# KAVRO's door entry for Magicka BBS: the board runs a door's command as
# `COMMAND NODE SOCKET`, with nothing of its own to put in, and writes the
# node's DOOR32.SYS (comm type 2, its live socket) in its node directory.
#
# Copy this beside the door, set the three paths below (or the same names in
# the environment), and give its path as the door's command. With the door
# on a pty (stdio mode) -X keeps the door off the socket that the drop file
# names; when the board hands the socket over instead, set mode to socket.

set -eu
dir=${KAVRO_DIR:-/opt/bbs/doors/kavro}    # the door directory, with its SCORES/
kavro=${KAVRO:-/usr/games/kavro}          # the program
# Where the board writes node N's drop file; @NODE@ stands for N.
drop=${KAVRO_DROP_FILE:-/opt/bbs/magicka/node@NODE@/door32.sys}
mode=${KAVRO_MODE:-stdio}                 # stdio (a pty) or socket

if [ $# -ne 2 ]; then
  echo "usage: $0 NODE SOCKET" >&2
  exit 2
fi
drop=${drop%%@NODE@*}$1${drop#*@NODE@}
cd "$dir"
case $mode in
  stdio) exec "$kavro" -X "-D$drop" ;;
  socket) exec "$kavro" "-D$drop" ;;
  *)
    echo "$0: mode is stdio or socket, not $mode" >&2
    exit 2
    ;;
esac
