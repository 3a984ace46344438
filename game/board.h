#pragma once
// One game of the sliding-tile puzzle: the 4x4 board, the counters, the four
// moves with their slide-and-merge rule, new tiles, the status row and the
// start of a game. Every cell change is drawn at once.

#include <array>
#include <cstdint>
#include <string>

namespace kavro::game {

// Board[r][c], row r = 1..4 from the top, column c = 1..4 from the left;
// index 0 of either is unused. 0 is an empty cell, else the tile's value.
using TBoard = std::array<std::array<std::int32_t, 5>, 5>;

// A move that makes this tile wins the game.
inline constexpr std::int32_t kWinningTile = 2048;

enum class Direction : std::int32_t { Down = 0, Left = 1, Right = 2, Up = 3 };

// Game state, one set for the whole run.
extern TBoard Board;
extern std::int32_t Score;
extern std::int32_t Moves;
extern std::int32_t HighestTile;
extern std::int32_t MovePoints;
// "1": the game goes into the hall of fame; "0": onto the scoreboard.
extern std::string ScoreListKind;

struct ScreenPos {
  int column;
  int row;
  bool operator==(const ScreenPos&) const = default;
};
// Top-left corner of cell (r, c) on the 80x25 screen.
ScreenPos CellOrigin(int r, int c);

// Face index in TileArt.TileFaces for a cell value: 0 empty, 1 for 1, n + 1 for 2^n.
int FaceIndex(std::int32_t value);

// A move's walk along each line: the visited positions start, start + step,
// ... end; tiles gather at the start's edge.
struct LineParams {
  int start;
  int end;
  int step;
};
LineParams LineParamsFor(Direction direction);

bool CompactColumns(const LineParams& line);
bool CompactRows(const LineParams& line);
std::int32_t MergeColumns(const LineParams& line);
std::int32_t MergeRows(const LineParams& line);

// Up or Down; true if the board changed.
bool MoveColumns(Direction direction);
// Left or Right; true if the board changed.
bool MoveRows(Direction direction);

void SpawnTile();
void DrawTile(int c, int r);
void DrawTiles();
void DrawBoardFrame();
void DrawStatus();
void RedrawBoard();
void NewGame();

// Empties the board and zeroes the counters without drawing (tests, NewGame).
void ResetGameState();

}  // namespace kavro::game
