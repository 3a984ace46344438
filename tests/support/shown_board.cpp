/*
 * Reads the 4 x 4 board back off an emulated screen and works out what a move should have done to
 * it. ShownBoard looks up each cell's characters in a table made by drawing the game's own faces
 * on the local console. Slid computes the board after a move, and SlidWithOneNewTile compares that
 * with the board shown next. Making the table clears the console model, so the first ShownBoard
 * call wipes what a test had there.
 */
#include "tests/support/shown_board.h"

#include <map>
#include <string>
#include <vector>

#include "door/screen/local_ansi.h"
#include "door/terminal/console.h"
#include "game/tile_art.h"

namespace kavro::test {
namespace {

namespace console = terminal::console;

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
    // Faces 1 and 2 both stand for 2; from there face k is 2 to the power k - 1, so face 3 is 4
    // and face 12 is 2048.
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
      // A look that matches no face counts as empty, and that includes a tile only partly drawn.
      board[r][c] = it == looks.end() ? 0 : it->second;
    }
  }
  return board;
}

ShownTiles Slid(const ShownTiles& board, SlideWay way) {
  ShownTiles out{};
  for (int line = 0; line < 4; ++line) {
    // The line's cells from the wall the tiles slide to.
    std::array<int*, 4> to{};
    std::array<int, 4> from{};
    for (int i = 0; i < 4; ++i) {
      // Index 0 is the cell at the wall: sliding down, i = 0 is row 3 and i = 3 is row 0.
      const int r = way == SlideWay::kUp ? i : way == SlideWay::kDown ? 3 - i : line;
      const int c = way == SlideWay::kLeft ? i : way == SlideWay::kRight ? 3 - i : line;
      from[i] = board[r][c];
      to[i] = &out[r][c];
    }
    std::vector<int> tiles;
    for (int v : from) {
      if (v != 0) tiles.push_back(v);
    }
    std::vector<int> merged;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      if (i + 1 < tiles.size() && tiles[i] == tiles[i + 1]) {
        merged.push_back(2 * tiles[i]);
        // Skipping the partner lets a tile merge only once per move: 2 2 2 2 becomes 4 4, and 4 2
        // 2 becomes 4 4, not 8.
        ++i;
      } else {
        merged.push_back(tiles[i]);
      }
    }
    for (std::size_t i = 0; i < merged.size(); ++i) *to[i] = merged[i];
  }
  return out;
}

bool SlidWithOneNewTile(const ShownTiles& slid, const ShownTiles& after) {
  int new_tiles = 0;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (slid[r][c] == after[r][c]) continue;
      // A cell may differ only by having been empty and now holding a 2 or a 4.
      if (slid[r][c] != 0 || (after[r][c] != 2 && after[r][c] != 4)) return false;
      ++new_tiles;
    }
  }
  // A board with no new tile fails too, not just one with several.
  return new_tiles == 1;
}

std::string Describe(const ShownTiles& board) {
  std::string out;
  for (const auto& row : board) {
    for (int v : row) out += std::to_string(v) + " ";
    out += "\n";
  }
  return out;
}

}  // namespace kavro::test
