#!/bin/sh
# A board's door entry for KAVRO: kavro-door.sh NODE DROPFILE
#
# Starts the door in its directory in stdio mode (-X): the caller is on
# standard input and output, whatever socket the board wrote into the drop
# file. A board that writes its live socket into a stdio door's DOOR32.SYS
# would otherwise have the door play on that socket and draw the sysop's
# view on standard output, which the board relays to the caller too.
#
# KAVRO_DIR is the door directory (with its SCORES/), KAVRO the program.
# The node number is taken so the entry reads as the board's other door
# entries do; the door reads the node from the drop file.

set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 NODE DROPFILE" >&2
  exit 2
fi
dir=${KAVRO_DIR:-/opt/bbs/doors/kavro}
kavro=${KAVRO:-/usr/games/kavro}
drop=$2
# A relative drop file is the board's, not the door directory's.
case $drop in
  /*) ;;
  *) drop=$(pwd)/$drop ;;
esac
cd "$dir"
exec "$kavro" -X "-D$drop"
