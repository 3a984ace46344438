#pragma once
// One game from its first key to its end: keys become moves through two key
// tables, one for plain keys and one for extended keys.

#include <cstdint>
#include <optional>

#include "game/board.h"

namespace kavro::game {

// The move a key makes (the key already upper-cased), or none.
std::optional<Direction> KeyDirection(std::uint8_t key, bool extended);

// Plays until "Q" or a move that makes a 2048 tile (HighestTile >= 2048 on
// return means won; that move is neither counted nor followed by a new tile,
// and its points are still in MovePoints).
void PlayLoop();

}  // namespace kavro::game
