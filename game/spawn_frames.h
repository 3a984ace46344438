#pragma once
// The SpawnFrames: the tile grow-in animation, eleven frames drawn over one cell, 80 ms apart,
// for a new tile on the board and for the title screen's two tiles.

#include <cstdint>

namespace kavro::game {

// Plays the frames with the cell's top-left corner at (column, row); the
// caller draws the tile's face after it.
void PlaySpawnFrames(std::uint8_t column, std::uint8_t row);

}  // namespace kavro::game
