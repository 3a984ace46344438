#include "game/play_loop.h"

#include <span>

#include "door/input/keys.h"
#include "door/run/door_records.h"
#include "door/terminal/ascii_case.h"

namespace kavro::game {
namespace {

struct KeyMove {
  std::uint8_t key;
  Direction direction;
};

// clang-format off
constexpr KeyMove kPlainKeys[] = {
    {'8', Direction::Up},   {'I', Direction::Up},   {'W', Direction::Up},
    {'2', Direction::Down}, {'K', Direction::Down}, {'X', Direction::Down},
    {'4', Direction::Left}, {'J', Direction::Left}, {'A', Direction::Left},
    {'6', Direction::Right}, {'L', Direction::Right}, {'D', Direction::Right},
};
// clang-format on

// The arrows' scan codes (H P K M), plus the codes of W X A D, which on a PC
// keyboard are F11, F12, F7 and F10.
// clang-format off
constexpr KeyMove kExtendedKeys[] = {
    {'H', Direction::Up},   {'W', Direction::Up},
    {'P', Direction::Down}, {'X', Direction::Down},
    {'K', Direction::Left}, {'A', Direction::Left},
    {'M', Direction::Right}, {'D', Direction::Right},
};
// clang-format on

constexpr std::uint8_t kQuitKey = 'Q';

bool MakeMove(Direction direction) {
  if (direction == Direction::Up || direction == Direction::Down) return MoveColumns(direction);
  return MoveRows(direction);
}

}  // namespace

std::optional<Direction> KeyDirection(std::uint8_t key, bool extended) {
  const std::span<const KeyMove> table =
      extended ? std::span<const KeyMove>(kExtendedKeys) : std::span<const KeyMove>(kPlainKeys);
  for (const KeyMove& entry : table) {
    if (entry.key == key) return entry.direction;
  }
  return std::nullopt;
}

void PlayLoop() {
  std::uint8_t key = 0;
  do {
    key = terminal::AsciiUpper(door::DoorReadKey());
    const std::optional<Direction> direction = KeyDirection(key, door::DoorState.LastKeyExtended);
    const bool moved = direction.has_value() && MakeMove(*direction);
    if (moved) {
      if (HighestTile >= kWinningTile) return;
      ++Moves;
      DrawStatus();
      SpawnTile();
    }
  } while (key != kQuitKey);
}

}  // namespace kavro::game
