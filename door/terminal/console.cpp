/*
 * Keeps the screen as an array of cells in one shared state and applies text, cursor and window
 * operations to it. Text passes byte by byte through PutByte, which stores cells, moves the cursor
 * and scrolls within the window. Callers give cursor positions relative to the window, while the
 * state holds absolute ones. Operations that touch cells or cursor raise the revision, by which a
 * reader of the screen can tell that something is new.
 */
#include "door/terminal/console.h"

#include <algorithm>
#include <array>

namespace kavro::terminal::console {
namespace {

// Absolute 1-based screen rectangle, inclusive.
struct Window {
  int left = 1;
  int top = 1;
  int right = kColumns;
  int bottom = kRows;
};

// The cursor stays inside the window at all times: SetWindow and Reset place it there, and the
// moves stop at the window's edges. At relies on this, as it checks no bounds.
struct State {
  std::array<Cell, std::size_t{kColumns} * kRows> cells{};
  Window window{};
  int column = 1;  // absolute
  int row = 1;     // absolute
  std::uint8_t attr = 0x07;
  bool cursor_visible = true;
  std::uint64_t revision = 0;
};

// The whole console: one instance, constant-initialised, so it outlives every
// exit handler that still wants to draw it.
constinit State state{};

Cell& At(int column, int row) {
  // (1, 1) is index 0 and (80, 25) is 24 * 80 + 79 = 1999, the last cell.
  return state.cells[static_cast<std::size_t>(row - 1) * kColumns + static_cast<std::size_t>(column - 1)];
}

void Changed() { ++state.revision; }

void BlankRow(int row, int left, int right) {
  for (int c = left; c <= right; ++c) At(c, row) = Cell{' ', state.attr};
}

// Copies the window's part of row `from` into row `to`.
void CopyRow(int from, int to) {
  for (int c = state.window.left; c <= state.window.right; ++c) At(c, to) = At(c, from);
}

void ScrollWindowUp() {
  const Window& w = state.window;
  // Goes from the top down, so each row is read before it is overwritten.
  for (int r = w.top; r < w.bottom; ++r) CopyRow(r + 1, r);
  BlankRow(w.bottom, w.left, w.right);
}

// The column is kept; returning to the left edge takes a CR. On the window's last row the text
// moves and the cursor does not.
void LineFeed() {
  if (state.row < state.window.bottom) {
    ++state.row;
  } else {
    ScrollWindowUp();
  }
}

void PutByte(std::uint8_t byte) {
  switch (byte) {
    case 7:  // BEL: no sound, no cell
      return;
    case 8:
      if (state.column > state.window.left) --state.column;
      return;
    case 10: LineFeed(); return;
    case 13: state.column = state.window.left; return;
    default: break;
  }
  At(state.column, state.row) = Cell{byte, state.attr};
  if (state.column < state.window.right) {
    ++state.column;
  } else {
    // The cursor never rests past the last column: wrap (and scroll) at once.
    state.column = state.window.left;
    LineFeed();
  }
}

}  // namespace

void WriteText(std::string_view text) {
  if (text.empty()) return;
  for (char c : text) PutByte(static_cast<std::uint8_t>(c));
  // One step for the whole text, not one per byte.
  Changed();
}

void WriteLine(std::string_view text) {
  WriteText(text);
  WriteText("\r\n");
}

int CursorColumn() { return state.column - state.window.left + 1; }
int CursorRow() { return state.row - state.window.top + 1; }
int WindowWidth() { return state.window.right - state.window.left + 1; }
int WindowHeight() { return state.window.bottom - state.window.top + 1; }

void GotoXY(int column, int row) {
  if (column < 1 || column > WindowWidth() || row < 1 || row > WindowHeight()) return;
  // In a window whose left edge is 10, column 3 becomes absolute column 12.
  state.column = state.window.left + column - 1;
  state.row = state.window.top + row - 1;
  Changed();
}

void SetWindow(int left, int top, int right, int bottom) {
  // A window that does not fit the screen or has no area is refused whole.
  if (left < 1 || top < 1 || right > kColumns || bottom > kRows || left > right || top > bottom) return;
  state.window = Window{left, top, right, bottom};
  state.column = left;
  state.row = top;
  Changed();
}

void ClearWindow() {
  const Window& w = state.window;
  for (int r = w.top; r <= w.bottom; ++r) BlankRow(r, w.left, w.right);
  state.column = w.left;
  state.row = w.top;
  Changed();
}

void ClearToEndOfLine() {
  // Includes the cell under the cursor, which stays where it is.
  BlankRow(state.row, state.column, state.window.right);
  Changed();
}

void InsertLine() {
  const Window& w = state.window;
  // Goes from the bottom up, the reverse of DeleteLine; from the top down, the cursor's row would
  // be copied into every row below. The window's last row is lost.
  for (int r = w.bottom; r > state.row; --r) CopyRow(r - 1, r);
  BlankRow(state.row, w.left, w.right);
  Changed();
}

void DeleteLine() {
  const Window& w = state.window;
  for (int r = state.row; r < w.bottom; ++r) CopyRow(r + 1, r);
  BlankRow(w.bottom, w.left, w.right);
  Changed();
}

void CursorOn() {
  state.cursor_visible = true;
  Changed();
}

void CursorOff() {
  state.cursor_visible = false;
  Changed();
}

bool CursorVisible() { return state.cursor_visible; }

std::uint8_t Attr() { return state.attr; }
// Raises no revision: the attribute affects later writes, not cells already on the screen.
void SetAttr(std::uint8_t attr) { state.attr = attr; }
// Bit 7 comes from the colour, not from the old attribute: 0x1E with colour 0x8C gives 0x10 | 0x8C
// = 0x9C.
void SetForeground(std::uint8_t color) { state.attr = static_cast<std::uint8_t>((state.attr & 0x70) | (color & 0x8F)); }
void SetBackground(std::uint8_t color) {
  // Only the colour's low three bits count: on 0x07, colours 1 and 9 both give 0x17.
  state.attr = static_cast<std::uint8_t>(((color * 16) & 0x70) | (state.attr & 0x8F));
}
void NormalAttr() { state.attr = 0x07; }

void WriteCells(std::string_view text, int column, int row, std::uint8_t attr) {
  if (row < 1 || row > kRows || text.empty()) return;
  bool any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const long c = column + static_cast<long>(i);
    if (c > kColumns) break;
    // Text starting left of the screen loses only its hidden part: "ABCD" at column -1 shows "CD"
    // from column 1.
    if (c < 1) continue;
    Cell& cell = At(static_cast<int>(c), row);
    const Cell now{static_cast<std::uint8_t>(text[i]), attr};
    any = any || cell != now;
    cell = now;
  }
  // Cells written again as they were are no change: nothing to show.
  if (any) Changed();
}

Cell CellAt(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return Cell{};
  return At(column, row);
}

// A view of the live cells, not a copy, so later writes show through it.
std::span<const Cell> Screen() { return state.cells; }

int AbsoluteCursorColumn() { return state.column; }
int AbsoluteCursorRow() { return state.row; }

std::uint64_t Revision() { return state.revision; }

void Reset() {
  // The count goes on instead of restarting, so a reader that remembers an earlier number still
  // sees the reset as a change.
  const std::uint64_t revision = state.revision;
  state = State{};
  state.revision = revision + 1;
}

}  // namespace kavro::terminal::console
