#pragma once
// The game's board as a caller's screen shows it: each cell's face read back
// from the terminal emulator's characters, matched against the game's own
// art drawn on the console model.

#include <array>

#include "tests/support/vterm_screen.h"

namespace kavro::test {

// Row by row, top first; 0 for an empty (or unreadable) cell.
using ShownTiles = std::array<std::array<int, 4>, 4>;

ShownTiles ShownBoard(const VtermScreen& screen);

}  // namespace kavro::test
