#include "door/terminal/screen_encoder.h"

#include <cstdint>
#include <string_view>

#include "door/terminal/colour_map.h"
#include "door/terminal/cp437.h"

namespace kavro::terminal {
namespace {

using console::Cell;
using console::kColumns;
using console::kRows;

// One update in the making: the bytes so far and the view they leave behind.
struct Encoder {
  Charset charset;
  TerminalView& view;
  std::string& out;

  void AppendNumber(int n) { out += std::to_string(n); }

  void MoveCaret(int column, int row) {
    if (view.caret_row == row && view.caret_column == column) return;
    if (view.caret_row == row && view.caret_column > 0) {
      const int delta = column - view.caret_column;
      out += "\x1b[";
      AppendNumber(delta > 0 ? delta : -delta);
      out += delta > 0 ? 'C' : 'D';
    } else {
      out += "\x1b[";
      AppendNumber(row);
      out += ';';
      AppendNumber(column);
      out += 'H';
    }
    view.caret_column = column;
    view.caret_row = row;
  }

  // Bright foreground is sent as bold so that 16-colour CP437 terminals show
  // it. Bold and blink are only ever switched off by a full reset, which every
  // ANSI terminal understands.
  void SetPen(std::uint8_t attr) {
    if (view.pen == attr) return;
    const bool bold = attr & 0x08;
    const bool blink = attr & 0x80;
    const char fg = AnsiColourDigit(attr);
    const char bg = AnsiColourDigit(attr >> 4);
    std::string parts;
    auto add = [&parts](std::string_view p) {
      if (!parts.empty()) parts += ';';
      parts += p;
    };
    const int old = view.pen;
    if (old < 0 || ((old & 0x08) && !bold) || ((old & 0x80) && !blink)) {
      add("0");
      if (bold) add("1");
      if (blink) add("5");
      add(std::string{'3', fg});
      add(std::string{'4', bg});
    } else {
      if (bold && !(old & 0x08)) add("1");
      if (blink && !(old & 0x80)) add("5");
      if ((old & 0x07) != (attr & 0x07)) add(std::string{'3', fg});
      if (((old >> 4) & 0x07) != ((attr >> 4) & 0x07)) add(std::string{'4', bg});
    }
    out += "\x1b[";
    out += parts;
    out += 'm';
    view.pen = attr;
  }

  // One glyph at the caret; the caret moves one cell right, or becomes unknown
  // where terminals disagree (after the last column, after a raw control byte).
  void PutGlyph(const Cell& cell, int column) {
    SetPen(cell.attr);
    if (charset == Charset::kUtf8) {
      cp437::AppendUtf8(cp437::ToUnicode(cell.ch), out);
    } else {
      out += static_cast<char>(cp437::SafeByte(cell.ch));
    }
    const bool raw_control = charset == Charset::kCp437 && cp437::IsRawControl(cell.ch);
    if (column >= kColumns || raw_control) {
      view.caret_column = view.caret_row = 0;
    } else {
      view.caret_column = column + 1;
    }
  }

  void DrawCell(const Cell& cell, int column, int row) {
    MoveCaret(column, row);
    PutGlyph(cell, column);
  }

  // Printing into the bottom-right cell makes some terminals scroll. Print it
  // one cell to the left and push it into place by inserting a blank before
  // it, then draw the cell on its left again.
  void DrawBottomRight(std::span<const Cell> screen) {
    const std::size_t last = screen.size() - 1;
    DrawCell(screen[last], kColumns - 1, kRows);
    MoveCaret(kColumns - 1, kRows);
    out += "\x1b[@";
    DrawCell(screen[last - 1], kColumns - 1, kRows);
    view.shown[last] = screen[last];
    view.shown[last - 1] = screen[last - 1];
  }
};

}  // namespace

void EncodeUpdate(const Frame& next, Charset charset, TerminalView& view, std::string& out) {
  Encoder e{charset, view, out};
  const std::span<const Cell> screen = next.cells;
  if (!view.drawn) {
    // Start from a known terminal: every cell is drawn below. A UTF-8
    // terminal's own default colours are no PC's: it is erased in the PC's.
    out += charset == Charset::kUtf8 ? "\x1b[0;37;40m\x1b[2J\x1b[H" : "\x1b[0m\x1b[2J\x1b[H";
    view.pen = -1;
    view.caret_column = view.caret_row = 1;
    view.caret_visible = -1;
  }
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const std::size_t i = static_cast<std::size_t>((row - 1) * kColumns + column - 1);
      if (view.drawn && view.shown[i] == screen[i]) continue;
      if (row == kRows && column == kColumns) {
        e.DrawBottomRight(screen);
      } else {
        e.DrawCell(screen[i], column, row);
        view.shown[i] = screen[i];
      }
    }
  }
  view.drawn = true;
  e.MoveCaret(next.caret_column, next.caret_row);
  const int visible = next.caret_visible ? 1 : 0;
  if (view.caret_visible != visible) {
    out += visible ? "\x1b[?25h" : "\x1b[?25l";
    view.caret_visible = visible;
  }
}

void EncodeRestore(TerminalView& view, std::string& out) {
  out += "\x1b[0m\x1b[?25h";
  view.pen = -1;
  view.caret_visible = 1;
  view.caret_column = view.caret_row = 0;
  Encoder{Charset::kCp437, view, out}.MoveCaret(1, kRows);
}

}  // namespace kavro::terminal
