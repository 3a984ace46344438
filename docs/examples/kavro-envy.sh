#!/bin/sh
# KAVRO's door entry for Envy BBS: the board runs a door's command as
# `COMMAND NODE` on a pty, relays the caller to it, and writes the node's
# DOOR32.SYS with comm type 0 (local) and its live socket.
#
# Copy this beside the door, set the three paths below (or the same names in
# the environment), and give its path as the door's command. The door plays
# on the pty; -X keeps it off the socket whatever the drop file's first two
# lines say. Comm type 0 is a local run: no time or idle limit applies.

set -eu
dir=${KAVRO_DIR:-/opt/bbs/doors/kavro}    # the door directory, with its SCORES/
kavro=${KAVRO:-/usr/games/kavro}          # the program
# Where the board writes node N's drop file; @NODE@ stands for N.
drop=${KAVRO_DROP_FILE:-/opt/bbs/envy/temp/@NODE@/door32.sys}

if [ $# -ne 1 ]; then
  echo "usage: $0 NODE" >&2
  exit 2
fi
drop=${drop%%@NODE@*}$1${drop#*@NODE@}
cd "$dir"
exec "$kavro" -X "-D$drop"
