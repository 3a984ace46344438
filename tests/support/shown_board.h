#pragma once
// The game's board as a caller's screen shows it: each cell's face read back
// from the terminal emulator's characters, matched against the game's own
// art drawn on the console model.

#include <array>
#include <string>

#include "tests/support/vterm_screen.h"

namespace kavro::test {

// Row by row, top first; 0 for an empty (or unreadable) cell.
using ShownTiles = std::array<std::array<int, 4>, 4>;

ShownTiles ShownBoard(const VtermScreen& screen);

enum class SlideWay { kUp, kDown, kLeft, kRight };

// The board after sliding every tile towards `way`, equal neighbours merging
// once, before the new tile comes.
ShownTiles Slid(const ShownTiles& board, SlideWay way);

// `after` is `slid` with one new tile (2 or 4) in one of its empty cells.
bool SlidWithOneNewTile(const ShownTiles& slid, const ShownTiles& after);

// The board as rows of numbers, for a failure message.
std::string Describe(const ShownTiles& board);

}  // namespace kavro::test
