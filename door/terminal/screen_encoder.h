#pragma once
// Turns a change of screen into terminal bytes: given what the terminal
// shows (as far as we know) and the screen it should show, appends the ANSI
// bytes that take it there. Pure: no descriptor, no environment, no clock.

#include <array>
#include <span>
#include <string>

#include "door/terminal/console.h"

namespace kavro::terminal {

enum class Charset {
  kUtf8,   // CP437 bytes shown as their Unicode glyphs in UTF-8
  kCp437,  // raw CP437 bytes
};

// The screen the terminal should show: cells row by row from the top left,
// and the caret.
struct Frame {
  std::span<const console::Cell> cells;  // console::kColumns * console::kRows
  int caret_column = 1;                  // absolute, 1-based
  int caret_row = 1;
  bool caret_visible = true;
};

// What the terminal shows, as far as the bytes sent so far tell: the diff
// base. A fresh one knows nothing, so the first update draws every cell.
struct TerminalView {
  bool drawn = false;  // a full frame went out; `shown` is valid
  std::array<console::Cell, console::kColumns * console::kRows> shown{};
  int caret_column = 0;  // 0: unknown, the next move is absolute
  int caret_row = 0;
  int pen = -1;            // attribute of the terminal's pen; -1 unknown
  int caret_visible = -1;  // -1 unknown
};

// Appends to out what takes the terminal from view to next, and updates view.
// Appends nothing when the terminal already shows next.
void EncodeUpdate(const Frame& next, Charset charset, TerminalView& view, std::string& out);

// Appends what leaves the terminal for whatever comes after the door: colours
// reset, caret shown, on the first column of the last row.
void EncodeRestore(TerminalView& view, std::string& out);

}  // namespace kavro::terminal
