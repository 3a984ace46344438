/*
 * Runs the board of a game: a move slides the tiles, merges equal neighbours and slides again, and
 * a spawn fills an empty cell. One set of templates serves all four directions, with ColumnLines
 * or RowLines choosing the axis and LineParams the edge where tiles gather. Points travel from
 * Move through MovePoints to DrawStatus, which adds them to Score, so the status has to be drawn
 * between one move and the next.
 */
#include "game/board.h"

#include <bit>
#include <string>

#include "door/output/output.h"
#include "game/random.h"
#include "game/spawn_frames.h"
#include "game/tile_art.h"

namespace kavro::game {

TBoard Board{};
std::int32_t Score = 0;
std::int32_t Moves = 0;
std::int32_t HighestTile = 0;
std::int32_t MovePoints = 0;
std::string ScoreListKind = "0";

namespace {

constexpr int kHighestFace = 12;

// A cell addressed by line and position: the columns of the board for
// MoveColumns, its rows for MoveRows.
struct ColumnLines {
  static std::int32_t& Cell(int line, int pos) { return Board[pos][line]; }
  static void Draw(int line, int pos) { DrawTile(line, pos); }
};
struct RowLines {
  static std::int32_t& Cell(int line, int pos) { return Board[line][pos]; }
  static void Draw(int line, int pos) { DrawTile(pos, line); }
};

template <typename Lines>
bool Compact(const LineParams& line) {
  bool moved = false;
  const int far_edge = line.end + line.step;
  for (int l = 1; l <= 4; ++l) {
    for (int p = line.start; p != far_edge; p += line.step) {
      if (Lines::Cell(l, p) != 0) continue;
      // Pulls in the nearest tile, which keeps the tiles in order. With {1, 3, +1} far_edge is 4:
      // p takes 1 to 3, and only q reaches cell 4.
      for (int q = p + line.step; q != far_edge + line.step; q += line.step) {
        if (Lines::Cell(l, q) > 0) {
          Lines::Cell(l, p) = Lines::Cell(l, q);
          Lines::Cell(l, q) = 0;
          Lines::Draw(l, p);
          Lines::Draw(l, q);
          moved = true;
          break;
        }
      }
    }
  }
  return moved;
}

// Compares direct neighbours only, so the lines must be compacted first. A merge empties the next
// cell, which the walk then skips, so no tile merges twice in one pass: 2 2 2 2 becomes 4 0 4 0
// for 8 points.
template <typename Lines>
std::int32_t Merge(const LineParams& line) {
  std::int32_t points = 0;
  const int far_edge = line.end + line.step;
  for (int l = 1; l <= 4; ++l) {
    for (int p = line.start; p != far_edge; p += line.step) {
      const std::int32_t value = Lines::Cell(l, p);
      if (value > 0 && Lines::Cell(l, p + line.step) == value) {
        Lines::Cell(l, p) = 2 * value;
        Lines::Cell(l, p + line.step) = 0;
        Lines::Draw(l, p);
        Lines::Draw(l, p + line.step);
        points += 2 * value;
      }
    }
  }
  return points;
}

template <typename Lines>
bool Move(Direction direction) {
  const LineParams line = LineParamsFor(direction);
  bool moved = Compact<Lines>(line);
  const std::int32_t points = Merge<Lines>(line);
  // Overwrites rather than adds: points that DrawStatus has not yet taken are lost here.
  MovePoints = points;
  if (points > 0) {
    // Closes the gaps the merges left, 4 0 4 0 becoming 4 4 0 0; those two 4s can merge only in a
    // later move.
    Compact<Lines>(line);
    moved = true;
  }
  return moved;
}

void GotoCell(int r, int c) {
  const ScreenPos origin = CellOrigin(r, c);
  door::DoorGotoXY(static_cast<std::uint8_t>(origin.column), static_cast<std::uint8_t>(origin.row));
}

}  // namespace

// Cells lie 19 columns and 6 rows apart: (1, 1) starts at column 4, row 1, and (4, 4) at column
// 61, row 19.
ScreenPos CellOrigin(int r, int c) { return {(c - 1) * 19 + 4, (r - 1) * 6 + 1}; }

int FaceIndex(std::int32_t value) {
  if (value <= 0) return 0;
  // For 2^n the bit width is n + 1, and for 1 it is 1.
  const int k = std::bit_width(static_cast<std::uint32_t>(value));
  // 2048 gives 12, the last face; 4096 would give 13 and shares it.
  return k > kHighestFace ? kHighestFace : k;
}

LineParams LineParamsFor(Direction direction) {
  switch (direction) {
    case Direction::Up:
    case Direction::Left: return {1, 3, +1};
    case Direction::Down:
    case Direction::Right: break;
  }
  return {4, 2, -1};
}

bool CompactColumns(const LineParams& line) { return Compact<ColumnLines>(line); }
bool CompactRows(const LineParams& line) { return Compact<RowLines>(line); }
std::int32_t MergeColumns(const LineParams& line) { return Merge<ColumnLines>(line); }
std::int32_t MergeRows(const LineParams& line) { return Merge<RowLines>(line); }

bool MoveColumns(Direction direction) { return Move<ColumnLines>(direction); }
bool MoveRows(Direction direction) { return Move<RowLines>(direction); }

void DrawTile(int c, int r) {
  const std::int32_t value = Board[r][c];
  // Drawing is what keeps HighestTile current; a cell changed without being drawn does not count.
  if (value > HighestTile) HighestTile = value;
  GotoCell(r, c);
  door::DoorWrite(TileArt.TileFaces[FaceIndex(value)]);
}

void DrawTiles() {
  for (int r = 1; r <= 4; ++r) {
    for (int c = 1; c <= 4; ++c) {
      // Empty cells are left alone, so old tiles vanish only if the frame was redrawn first.
      if (Board[r][c] > 0) DrawTile(c, r);
    }
  }
}

void SpawnTile() {
  int c = 0;
  int r = 0;
  // Ends only on an empty cell, so the caller must make sure there is one.
  do {
    c = 1 + Random(4);
    r = 1 + Random(4);
  } while (Board[r][c] != 0);
  Board[r][c] = 1 + Random(10) > 9 ? 4 : 2;
  const ScreenPos origin = CellOrigin(r, c);
  PlaySpawnFrames(static_cast<std::uint8_t>(origin.column), static_cast<std::uint8_t>(origin.row));
  DrawTile(c, r);
}

void DrawBoardFrame() {
  door::DoorClrScr();
  door::DoorWrite(TileArt.BoardFrame);
}

void DrawStatus() {
  // Books the points once: they are zeroed below, so a later redraw adds nothing.
  if (MovePoints > 0) Score += MovePoints;
  door::DoorGotoXY(7, 24);
  door::DoorTextColor(14);
  door::DoorWrite("Moves: ");
  door::DoorTextColor(15);
  door::DoorWrite(std::to_string(Moves));
  door::DoorGotoXY(37, 24);
  door::DoorTextColor(14);
  door::DoorWrite("\x1b[0;31m[\x1b[1;33mQ\x1b[0;31m]\x1b[1;37muit");
  door::DoorGotoXY(65, 24);
  door::DoorTextColor(14);
  door::DoorWrite("Score: ");
  door::DoorTextColor(15);
  door::DoorWrite(std::to_string(Score));
  if (MovePoints > 0) MovePoints = 0;
}

void RedrawBoard() {
  DrawBoardFrame();
  DrawTiles();
  DrawStatus();
}

void ResetGameState() {
  MovePoints = 0;
  Score = 0;
  Moves = 0;
  HighestTile = 0;
  Board = {};
}

void NewGame() {
  // Comes before the redraw, whose DrawStatus would otherwise add leftover MovePoints to the
  // score. The spawns follow it because drawing the frame clears the screen.
  ResetGameState();
  RedrawBoard();
  SpawnTile();
  SpawnTile();
}

}  // namespace kavro::game
