// The board: moves and their points, the cells each move redraws, new tiles
// and their odds, the status row and the start of a game.

#include "game/board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "game/random.h"
#include "tests/support/game_session.h"

namespace kavro::game {
namespace {

using test::DrawnPiece;
using test::DrawnPieces;

// Where the cells start on screen: columns 4, 23, 42, 61 and rows 1, 7, 13, 19.
constexpr std::array<int, 5> kCellColumn{0, 4, 23, 42, 61};
constexpr std::array<int, 5> kCellRow{0, 1, 7, 13, 19};

// Board rows and columns count from 1, so entry 0 of both tables is a filler. The row comes first
// here but ScreenPos takes the column first: Origin(2, 3) is column 42, row 7.
ScreenPos Origin(int r, int c) { return {kCellColumn[c], kCellRow[r]}; }

bool IsColumnMove(Direction d) { return d == Direction::Up || d == Direction::Down; }

// Cell at position pos (1..4) of line l of a move: row pos of column l for
// Up and Down, column pos of row l for Left and Right.
std::int32_t& LineCell(Direction d, int l, int pos) { return IsColumnMove(d) ? Board[pos][l] : Board[l][pos]; }
// Must swap row and column for the same directions as LineCell; otherwise the value checked on the
// board and the place checked on screen would belong to different cells.
ScreenPos LineOrigin(Direction d, int l, int pos) { return IsColumnMove(d) ? Origin(pos, l) : Origin(l, pos); }

bool Move(Direction d) { return IsColumnMove(d) ? MoveColumns(d) : MoveRows(d); }

class BoardTest : public test::GameTest {
 protected:
  // With the marker art a piece reaches the caller as a short name in braces, such as {F3}, which
  // DrawnPieces reads back together with its position.
  BoardTest() { test::InstallMarkerArt(); }
  test::ScriptedCaller caller_;
};

// One line of the board before and after a move. Positions do not turn with the direction, so
// tiles gather at position 1 for Left and Up and at position 4 for Right and Down.
struct MoveCase {
  const char* name;
  Direction direction;
  std::array<std::int32_t, 4> before;  // along the line, position 1 first
  std::array<std::int32_t, 4> after;
  std::int32_t points;
  bool moved;
  // A position appears once for each time it is drawn. For "2220 down" the slide draws 4 3, 3 2, 2
  // 1 and gives 0 2 2 2; the merge at the bottom draws 4 3; closing the gap it leaves draws 3 2.
  // The result is 0 0 2 4.
  std::vector<int> redrawn;  // positions along the line, in drawing order
};

// Lines are numbered along the line: a row from the left, a column from the top.
// clang-format off
const MoveCase kMoveCases[] = {
    {"2222 left", Direction::Left, {2, 2, 2, 2}, {4, 4, 0, 0}, 8, true, {1, 2, 3, 4, 2, 3}},
    {"2222 right", Direction::Right, {2, 2, 2, 2}, {0, 0, 4, 4}, 8, true, {4, 3, 2, 1, 3, 2}},
    {"2220 up", Direction::Up, {2, 2, 2, 0}, {4, 2, 0, 0}, 4, true, {1, 2, 2, 3}},
    {"2220 down", Direction::Down, {2, 2, 2, 0}, {0, 0, 2, 4}, 4, true,
     {4, 3, 3, 2, 2, 1, 4, 3, 3, 2}},
    {"new 4 does not merge again", Direction::Left, {2, 2, 4, 0}, {4, 4, 0, 0}, 4, true,
     {1, 2, 2, 3}},
    {"4488 left", Direction::Left, {4, 4, 8, 8}, {8, 16, 0, 0}, 24, true, {1, 2, 3, 4, 2, 3}},
    {"2002 left", Direction::Left, {2, 0, 0, 2}, {4, 0, 0, 0}, 4, true, {2, 4, 1, 2}},
    {"slides only", Direction::Left, {0, 2, 0, 4}, {2, 4, 0, 0}, 0, true, {1, 2, 2, 4}},
    {"slides only up", Direction::Up, {0, 0, 8, 0}, {8, 0, 0, 0}, 0, true, {1, 3}},
    {"no change left", Direction::Left, {2, 4, 8, 16}, {2, 4, 8, 16}, 0, false, {}},
    {"no change right", Direction::Right, {0, 0, 2, 4}, {0, 0, 2, 4}, 0, false, {}},
    {"empty line down", Direction::Down, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, false, {}},
};
// clang-format on

TEST_F(BoardTest, MovesSlideMergeScoreAndRedrawEachChangedCell) {
  for (const MoveCase& mc : kMoveCases) {
    // The same line in each of the four lines of the board, the others empty.
    for (int l = 1; l <= 4; ++l) {
      SCOPED_TRACE(std::string(mc.name) + ", line " + std::to_string(l));
      ResetGameState();
      for (int pos = 1; pos <= 4; ++pos) LineCell(mc.direction, l, pos) = mc.before[pos - 1];
      MovePoints = 99;  // left over from a previous move: every move overwrites it
      // Taking the output also empties it, so the pieces read after the move come from that move
      // alone.
      caller_.Take();

      EXPECT_EQ(Move(mc.direction), mc.moved);

      // The cases without a merge expect 0 here, so the 99 has to be replaced even when the move
      // changes nothing.
      EXPECT_EQ(MovePoints, mc.points);
      for (int pos = 1; pos <= 4; ++pos) {
        EXPECT_EQ(LineCell(mc.direction, l, pos), mc.after[pos - 1]) << "position " << pos;
      }
      // The count covers the whole board, the moved line included. It can match the line's own
      // count only while the other three lines stay empty.
      int tiles_elsewhere = 0;
      for (int r = 1; r <= 4; ++r) {
        for (int c = 1; c <= 4; ++c) tiles_elsewhere += Board[r][c] != 0;
      }
      int tiles_on_line = 0;
      for (std::int32_t v : mc.after) tiles_on_line += v != 0;
      EXPECT_EQ(tiles_elsewhere, tiles_on_line) << "another line changed";

      // Each change is drawn at once, cell by cell; the last face drawn at a
      // cell is that of its final value.
      const std::vector<DrawnPiece> drawn = DrawnPieces(caller_.Take());
      std::vector<ScreenPos> expected_at;
      for (int pos : mc.redrawn) expected_at.push_back(LineOrigin(mc.direction, l, pos));
      std::vector<ScreenPos> drawn_at;
      for (const DrawnPiece& d : drawn) drawn_at.push_back(d.at);
      // Compares whole sequences, so a missing, extra or reordered drawing fails, not just a wrong
      // position.
      EXPECT_EQ(drawn_at, expected_at);
      std::map<std::pair<int, int>, std::string> last_face;
      for (const DrawnPiece& d : drawn) last_face[{d.at.column, d.at.row}] = d.piece;
      for (int pos = 1; pos <= 4; ++pos) {
        const ScreenPos at = LineOrigin(mc.direction, l, pos);
        const auto it = last_face.find({at.column, at.row});
        // A cell that was not drawn has no face to compare; the sequence check above already
        // decides whether it should have been drawn.
        if (it == last_face.end()) continue;
        EXPECT_EQ(it->second, "F" + std::to_string(FaceIndex(mc.after[pos - 1]))) << "position " << pos;
      }
    }
  }
}

// Which pair merges matters when three tiles are equal: merging from the wrong end would give the
// same tiles in another order, and the same points.
TEST_F(BoardTest, ThreeOrFourEqualTilesMergeFromTheGatheringEdge) {
  // Column of 2, 2, 2 moved down: the pair nearest the bottom merges.
  Board[1][3] = 2;
  Board[2][3] = 2;
  Board[3][3] = 2;
  EXPECT_TRUE(MoveColumns(Direction::Down));
  EXPECT_EQ(Board[4][3], 4);
  EXPECT_EQ(Board[3][3], 2);
  EXPECT_EQ(Board[2][3], 0);
  EXPECT_EQ(Board[1][3], 0);

  // Every row at once, each line on its own.
  ResetGameState();
  // In the last row the two 32s become a 64 next to the old 64. The two must stay apart, since a
  // tile made in this move does not merge again.
  const std::array<std::array<std::int32_t, 4>, 4> rows{{{8, 8, 8, 8}, {2, 4, 4, 2}, {0, 16, 16, 16}, {32, 0, 32, 64}}};
  for (int r = 1; r <= 4; ++r) {
    for (int c = 1; c <= 4; ++c) Board[r][c] = rows[r - 1][c - 1];
  }
  EXPECT_TRUE(MoveRows(Direction::Right));
  const std::array<std::array<std::int32_t, 4>, 4> after{
      {{0, 0, 16, 16}, {0, 2, 8, 2}, {0, 0, 16, 32}, {0, 0, 64, 64}}};
  for (int r = 1; r <= 4; ++r) {
    for (int c = 1; c <= 4; ++c) EXPECT_EQ(Board[r][c], after[r - 1][c - 1]) << r << "," << c;
  }
  // Points are the values of the merged tiles, summed over all rows: 16 + 16, then 8, then 32,
  // then 64, which makes 136.
  EXPECT_EQ(MovePoints, 32 + 8 + 32 + 64);
}

TEST_F(BoardTest, FaceIndexFollowsThePowerOfTwo) {
  EXPECT_EQ(FaceIndex(0), 0);
  EXPECT_EQ(FaceIndex(1), 1);
  std::int32_t value = 2;
  // Face k stands for 2 to the power k - 1, so 2 has face 2, 32 has face 6 and 2048 has face 12.
  for (int k = 2; k <= 12; ++k, value *= 2) EXPECT_EQ(FaceIndex(value), k) << value;
}

TEST_F(BoardTest, MergeThatMakes2048RaisesHighestTileDuringTheMove) {
  Board[3][1] = 1024;
  Board[3][2] = 1024;
  // Already at the left edge with nothing to merge with, so it must add nothing to the 2048 points
  // expected below.
  Board[1][1] = 512;
  HighestTile = 1024;
  EXPECT_TRUE(MoveRows(Direction::Left));
  EXPECT_EQ(Board[3][1], 2048);
  EXPECT_EQ(HighestTile, 2048);
  EXPECT_EQ(MovePoints, 2048);
  EXPECT_EQ(Score, 0) << "the move's points wait in MovePoints";
  const std::vector<DrawnPiece> drawn = DrawnPieces(caller_.Take());
  EXPECT_TRUE(std::find(drawn.begin(), drawn.end(), DrawnPiece{Origin(3, 1), "F12"}) != drawn.end());
}

TEST_F(BoardTest, DrawTileDrawsTheFaceAtTheCellOriginAndRaisesHighestTile) {
  for (int r = 1; r <= 4; ++r) {
    for (int c = 1; c <= 4; ++c) {
      SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
      ResetGameState();
      HighestTile = 64;
      Board[r][c] = 32;
      // DrawTile takes the column first, the reverse of the Board index.
      DrawTile(c, r);
      EXPECT_EQ(HighestTile, 64) << "a smaller tile leaves it";
      Board[r][c] = 128;
      DrawTile(c, r);
      EXPECT_EQ(HighestTile, 128);
      Board[r][c] = 0;
      DrawTile(c, r);
      const std::vector<DrawnPiece> expected{{Origin(r, c), "F6"}, {Origin(r, c), "F8"}, {Origin(r, c), "F0"}};
      EXPECT_EQ(DrawnPieces(caller_.Take()), expected);
    }
  }
}

TEST_F(BoardTest, SpawnTileGrowsInOverElevenFramesEightyMillisecondsApart) {
  SeedRandom(7);
  const platform::Millis start = clock_->Now();
  SpawnTile();
  int found = 0;
  int r0 = 0;
  int c0 = 0;
  for (int r = 1; r <= 4; ++r) {
    for (int c = 1; c <= 4; ++c) {
      if (Board[r][c] != 0) {
        ++found;
        r0 = r;
        c0 = c;
      }
    }
  }
  // Stops the test here if no tile is found, as r0 and c0 would still be 0 and name no cell of the
  // board.
  ASSERT_EQ(found, 1);
  EXPECT_TRUE(Board[r0][c0] == 2 || Board[r0][c0] == 4);
  std::vector<DrawnPiece> expected;
  for (int i = 1; i <= 11; ++i) expected.push_back({Origin(r0, c0), "S" + std::to_string(i)});
  // The tile's real face follows the eleven growing frames, so one new tile makes twelve drawings.
  expected.push_back({Origin(r0, c0), "F" + std::to_string(FaceIndex(Board[r0][c0]))});
  EXPECT_EQ(DrawnPieces(caller_.Take()), expected);
  EXPECT_EQ(clock_->Now() - start, 11 * 80);
  EXPECT_EQ(HighestTile, Board[r0][c0]);
}

// Many draws on a fixed seed: a 4 about one time in ten, every empty cell
// equally likely, never a full one.
using SpawnStatistics = test::GameTest;

TEST_F(SpawnStatistics, FourOneTimeInTenAndEveryEmptyCellEquallyLikely) {
  door::DoorState.LocalEcho = false;  // a local run with nothing to see: only the draws matter
  // This fixture is the plain GameTest, not BoardTest, so the marker art has to be installed here.
  test::InstallMarkerArt();

  struct Layout {
    const char* name;
    std::vector<std::pair<int, int>> filled;
    int draws;
  };
  // clang-format off
  const Layout layouts[] = {
      {"empty board", {}, 32000},
      {"twelve cells full",
       {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 4}, {3, 1}, {3, 3}, {3, 4}, {4, 2}, {4, 3},
        {4, 4}},
       16000},
      {"one cell empty",
       {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {3, 1}, {3, 2}, {3, 3},
        {3, 4}, {4, 1}, {4, 2}, {4, 4}},
       500},
  };
  // clang-format on
  SeedRandom(20240307);
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    ResetGameState();
    // An 8 can't be mistaken for a new tile, which is a 2 or a 4.
    for (auto [r, c] : layout.filled) Board[r][c] = 8;
    const int empty = 16 - static_cast<int>(layout.filled.size());
    std::map<std::pair<int, int>, int> hits;
    int fours = 0;
    for (int n = 0; n < layout.draws; ++n) {
      SpawnTile();
      int placed = 0;
      for (int r = 1; r <= 4; ++r) {
        for (int c = 1; c <= 4; ++c) {
          if (Board[r][c] == 2 || Board[r][c] == 4) {
            ++placed;
            ++hits[{r, c}];
            fours += Board[r][c] == 4;
            // Empties the cell again so that each draw starts from the same layout. Had the new
            // tile replaced an 8, this would leave a hole that the check after the loop finds.
            Board[r][c] = 0;
          }
        }
      }
      ASSERT_EQ(placed, 1) << "draw " << n;
    }
    for (auto [r, c] : layout.filled) EXPECT_EQ(Board[r][c], 8);
    EXPECT_EQ(static_cast<int>(hits.size()), empty);
    // On the empty board this is 32000 / 16 = 2000 hits per cell, with a tolerance of about 269.
    // With one empty cell the count is exactly 500.
    const double per_cell = static_cast<double>(layout.draws) / empty;
    for (const auto& [cell, count] : hits) {
      // Well over five standard deviations either way.
      EXPECT_NEAR(count, per_cell, 6 * std::sqrt(per_cell) + 1) << "cell " << cell.first << "," << cell.second;
    }
    // With 500 draws the share of 4s has a standard deviation of about 0.013, wider than the 0.012
    // allowed, so that layout is left out. With 16000 draws it is about 0.0024.
    if (layout.draws >= 10000) {
      EXPECT_NEAR(static_cast<double>(fours) / layout.draws, 0.10, 0.012);
    }
  }
}

TEST(Random, StaysInRangeAndReplaysFromASeed) {
  SeedRandom(99);
  std::vector<int> first;
  std::array<int, 7> counts{};
  for (int i = 0; i < 7000; ++i) {
    const int v = Random(7);
    ASSERT_GE(v, 0);
    // Has to stop the test on failure, because v is used as an index into counts on the next line.
    ASSERT_LT(v, 7);
    ++counts[v];
    if (i < 50) first.push_back(v);
  }
  for (int v = 0; v < 7; ++v) EXPECT_NEAR(counts[v], 1000, 6 * std::sqrt(1000.0));
  // The same seed must give the same first 50 values again, which is what makes the seeded tests
  // repeatable.
  SeedRandom(99);
  for (int v : first) EXPECT_EQ(Random(7), v);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(Random(1), 0);
}

TEST_F(BoardTest, StatusRowAddsPendingPointsOnceAndShowsBothCounters) {
  Moves = 3;
  Score = 20;
  MovePoints = 12;
  // Moves the pending points into the score, 20 + 12 = 32, and clears them, so that drawing the
  // row again can't add them twice.
  DrawStatus();
  EXPECT_EQ(Score, 32);
  EXPECT_EQ(MovePoints, 0);
  // substr counts from 0 and screen columns from 1, so offset 6 is column 7. The label fills
  // columns 7 to 13 and the number starts at 14, where the colours are checked below.
  EXPECT_EQ(test::ConsoleRow(24).substr(6, 8), "Moves: 3");
  EXPECT_EQ(test::ConsoleRow(24).substr(36, 6), "[Q]uit");
  EXPECT_EQ(test::ConsoleRow(24).substr(64, 9), "Score: 32");
  const auto attr = [](int column) { return terminal::console::CellAt(column, 24).attr; };
  EXPECT_EQ(attr(7), 14) << "\"Moves: \" bright yellow";
  EXPECT_EQ(attr(14), 15) << "the number bright white";
  EXPECT_EQ(attr(37), 4) << "bracket red";
  EXPECT_EQ(attr(38), 14) << "Q bright yellow";
  EXPECT_EQ(attr(39), 4);
  EXPECT_EQ(attr(40), 15) << "\"uit\" bright white";
  EXPECT_EQ(attr(65), 14);
  EXPECT_EQ(attr(72), 15);

  // No pending points: the score stays, the moves are shown as they are now.
  Moves = 4;
  DrawStatus();
  EXPECT_EQ(Score, 32);
  EXPECT_EQ(test::ConsoleRow(24).substr(6, 8), "Moves: 4");
  EXPECT_EQ(test::ConsoleRow(24).substr(64, 9), "Score: 32");
}

TEST_F(BoardTest, NewGameLeavesNoTraceOfTheLastGame) {
  for (int r = 1; r <= 4; ++r) {
    // A full board leaves no room for a new tile, so NewGame has to clear it before it places any.
    for (int c = 1; c <= 4; ++c) Board[r][c] = 1024;
  }
  Score = 5000;
  Moves = 300;
  HighestTile = 2048;
  MovePoints = 64;
  const platform::Millis start = clock_->Now();

  NewGame();

  EXPECT_EQ(Score, 0);
  EXPECT_EQ(Moves, 0);
  EXPECT_EQ(MovePoints, 0);
  int tiles = 0;
  std::int32_t highest = 0;
  for (int r = 1; r <= 4; ++r) {
    for (int c = 1; c <= 4; ++c) {
      if (Board[r][c] == 0) continue;
      ++tiles;
      EXPECT_TRUE(Board[r][c] == 2 || Board[r][c] == 4) << Board[r][c];
      highest = std::max(highest, Board[r][c]);
    }
  }
  EXPECT_EQ(tiles, 2);
  // The old 2048 must be gone: the value has to come down to the larger of the two new tiles.
  EXPECT_EQ(HighestTile, highest);
  // Two tiles of eleven 80 ms frames take at least 1760 ms; other waits during the start are
  // allowed.
  EXPECT_GE(clock_->Now() - start, 2 * 11 * 80);

  const std::string stream = caller_.Take();
  ASSERT_TRUE(stream.starts_with("\x1b[2J")) << "a cleared screen first";
  const std::vector<std::string> names = test::PieceNames(stream);
  // The board frame, then twelve pieces per tile: 25 in all. The first tile takes entries 1 to 12,
  // so the second starts at 13.
  ASSERT_EQ(names.size(), 1u + 2 * 12);
  EXPECT_EQ(names[0], "BF");
  EXPECT_EQ(names[1], "S1");
  EXPECT_EQ(names[13], "S1");
  EXPECT_EQ(test::ConsoleRow(24).substr(6, 8), "Moves: 0");
  EXPECT_EQ(test::ConsoleRow(24).substr(64, 8), "Score: 0");
  // If the status row were not sent at all, find would return npos, the largest value, and this
  // check would fail too.
  EXPECT_LT(stream.find("Moves: "), stream.find("{S1}")) << "the status row before the tiles";
}

}  // namespace
}  // namespace kavro::game
