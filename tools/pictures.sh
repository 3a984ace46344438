#!/usr/bin/env bash
# Makes the README's pictures again: docs/menu.png (the main menu) and
# docs/game.png (a game in progress), drawn from the caller's screen of a
# real run of the door with a PC console font (8x16 VGA glyphs, 640x400).
#
#   tools/pictures.sh [BUILD_DIR]     (default build-pictures)
#
# The game is not seeded, so each run plays a different game: the moves are
# fixed, the tiles are not.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib/packages.sh
build=${1:-build-pictures}

# The VGA-style console fonts of console-setup; the first has nearly every
# CP437 glyph, the second fills in the accented letters it lacks.
fonts_dir=/usr/share/consolefonts
fonts=(FullGreek-VGA16 Uni2-VGA16)
need=()
need_test_build
for f in "${fonts[@]}"; do need_file "$fonts_dir/$f.psf.gz" console-setup-linux; done
install_packages $(printf '%s\n' "${need[@]}" | sort -u)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j2 --target screenshot kavro >/dev/null

font_args=()
mkdir -p "$build/fonts"
for f in "${fonts[@]}"; do
  gzip -dc "$fonts_dir/$f.psf.gz" >"$build/fonts/$f.psf"
  font_args+=(--font "$build/fonts/$f.psf")
done

# Arrow keys as a caller's terminal sends them.
up='keys:\e[A' down='keys:\e[B' right='keys:\e[C' left='keys:\e[D'
moves=()
for _ in $(seq 1 12); do moves+=("$down" "$left" "$down" "$left" "$right"); done
moves+=("$up" "$left" "$down" "$left")

mkdir -p docs
"$build/screenshot" --door "$build/kavro" "${font_args[@]}" \
  shot:docs/menu.png \
  keys:P "${moves[@]}" shot:docs/game.png
