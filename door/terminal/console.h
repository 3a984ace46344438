#pragma once
// The local console: an 80x25 screen of cells (one code page 437 byte and one
// attribute byte each) with a text window, a cursor and a current attribute.
// This module holds the model; the renderer (console_renderer.h) shows it on
// the host terminal. Positions are 1-based and, unless said otherwise,
// relative to the current window.

#include <cstdint>
#include <span>
#include <string_view>

namespace kavro::terminal::console {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// Text at the cursor: BEL ignored; BS one column left (not past the window's
// first column, nothing erased); LF one row down; CR to the window's first
// column; every other byte one cell in the current attribute. Writing into the
// last column moves the cursor at once to the next row; passing the window's
// last row scrolls the window up.
void WriteText(std::string_view text);
// WriteText of the text, then CR LF.
void WriteLine(std::string_view text);

int CursorColumn();
int CursorRow();
int WindowWidth();
int WindowHeight();

// A 0 or a value beyond the window's width or height leaves the cursor where it is.
void GotoXY(int column, int row);
// Absolute screen coordinates, inclusive; the cursor goes to the window's (1, 1).
void SetWindow(int left, int top, int right, int bottom);
void ClearWindow();
void ClearToEndOfLine();
void InsertLine();
void DeleteLine();
void CursorOn();
void CursorOff();
bool CursorVisible();

std::uint8_t Attr();
void SetAttr(std::uint8_t attr);
void SetForeground(std::uint8_t color);  // (attr & 0x70) | (color & 0x8F)
void SetBackground(std::uint8_t color);  // ((color * 16) & 0x70) | (attr & 0x8F)
void NormalAttr();                       // 0x07

// Absolute cells of one row; cursor, window and attribute untouched. Cells
// outside the screen are not written.
void WriteCells(std::string_view text, int column, int row, std::uint8_t attr);

// Inspection (absolute screen coordinates), for the renderer and for tests.
Cell CellAt(int column, int row);
// All cells, row by row from the top left (index (row-1)*kColumns + column-1).
std::span<const Cell> Screen();
// Absolute screen position of the cursor.
int AbsoluteCursorColumn();
int AbsoluteCursorRow();
// Changes whenever the cells, the cursor or its visibility change, so the
// renderer can skip a Present that has nothing to show.
std::uint64_t Revision();

// Back to the state of program start: blank screen in 0x07, whole-screen
// window, cursor at (1, 1) and shown. For tests.
void Reset();

}  // namespace kavro::terminal::console
