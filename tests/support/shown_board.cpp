#include "tests/support/shown_board.h"

#include <map>
#include <string>

#include "door/local_ansi.h"
#include "door/platform/console.h"
#include "game/tile_art.h"

namespace kavro::test {
namespace {

namespace console = platform::console;

constexpr std::array<int, 4> kCellColumn{4, 23, 42, 61};
constexpr std::array<int, 4> kCellRow{1, 7, 13, 19};

// What each value face looks like on a screen (its characters).
std::map<std::string, int> FaceLooks() {
  game::InitTileArt();
  std::map<std::string, int> looks;
  for (int k = 1; k <= 12; ++k) {
    console::Reset();
    door::LocalAnsiReset();
    door::LocalAnsiWrite("\x1b[1;4f" + game::TileArt.TileFaces[k]);
    std::string look;
    for (int row = 1; row <= 5; ++row) {
      for (int column = 4; column <= 20; ++column) look.push_back(static_cast<char>(console::CellAt(column, row).ch));
    }
    looks[look] = k <= 2 ? 2 : 1 << (k - 1);
  }
  console::Reset();
  return looks;
}

}  // namespace

ShownTiles ShownBoard(const VtermScreen& screen) {
  static const std::map<std::string, int> looks = FaceLooks();
  ShownTiles board{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      std::string look;
      for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 17; ++column) {
          look.push_back(static_cast<char>(screen.CellAt(kCellColumn[c] + column, kCellRow[r] + row).ch));
        }
      }
      const auto it = looks.find(look);
      board[r][c] = it == looks.end() ? 0 : it->second;
    }
  }
  return board;
}

}  // namespace kavro::test
