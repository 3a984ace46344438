// The diff encoder alone: a screen the terminal shows, the screen it should
// show, and the exact bytes that take it there.

#include "door/terminal/screen_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavro::test {
namespace {

namespace console = kavro::terminal::console;
using kavro::terminal::Charset;
using kavro::terminal::EncodeRestore;
using kavro::terminal::EncodeUpdate;
using kavro::terminal::Frame;
using kavro::terminal::TerminalView;

struct Put {
  int column;
  int row;
  std::string text;
  std::uint8_t attr = 0x07;
};

// A screen of blanks in 0x07 with some text put on it, and a caret.
struct Screen {
  std::vector<Put> puts;
  int caret_column = 1;
  int caret_row = 1;
  bool caret_visible = true;

  std::vector<console::Cell> Cells() const {
    std::vector<console::Cell> cells(console::kColumns * console::kRows);
    for (const Put& put : puts) {
      for (std::size_t i = 0; i < put.text.size(); ++i) {
        const std::size_t at = static_cast<std::size_t>((put.row - 1) * console::kColumns + put.column - 1) + i;
        cells[at] = {static_cast<std::uint8_t>(put.text[i]), put.attr};
      }
    }
    return cells;
  }
};

std::string Encode(const Screen& screen, Charset charset, TerminalView& view) {
  const std::vector<console::Cell> cells = screen.Cells();
  std::string out;
  EncodeUpdate(Frame{cells, screen.caret_column, screen.caret_row, screen.caret_visible}, charset, view, out);
  return out;
}

struct Case {
  const char* name;
  Screen before;
  Screen after;
  std::string want;
  Charset charset = Charset::kCp437;
};

TEST(ScreenEncoder, SendsWhatChangedAndNothingElse) {
  // clang-format off
  const std::vector<Case> cases = {
      {"nothing changed", {}, {}, ""},
      {"nothing changed but the pen would", {{{5, 3, "A", 0x1F}}}, {{{5, 3, "A", 0x1F}}}, ""},
      {"one cell, then the caret back", {}, {{{5, 3, "A"}}}, "\x1b[3;5HA\x1b[1;1H"},
      {"a run of cells is one move", {}, {{{5, 3, "AB"}}}, "\x1b[3;5HAB\x1b[1;1H"},
      {"a gap on the row is a relative move", {}, {{{5, 3, "A"}, {8, 3, "B"}}}, "\x1b[3;5HA\x1b[2CB\x1b[1;1H"},
      {"a cell back to blank", {{{5, 3, "A"}}}, {}, "\x1b[3;5H \x1b[1;1H"},
      {"caret right on its row", {}, {{}, 10, 1}, "\x1b[9C"},
      {"caret left on its row", {{}, 10, 1}, {{}, 4, 1}, "\x1b[6D"},
      {"caret to another row", {}, {{}, 4, 7}, "\x1b[7;4H"},
      {"caret hidden", {}, {{}, 1, 1, false}, "\x1b[?25l"},
      {"caret shown again", {{}, 1, 1, false}, {}, "\x1b[?25h"},
      // The pen: only the parts that differ, bright as bold.
      {"bright and a background", {}, {{{5, 3, "A", 0x1F}}}, "\x1b[3;5H\x1b[1;44mA\x1b[1;1H"},
      {"another foreground", {}, {{{5, 3, "A", 0x04}}}, "\x1b[3;5H\x1b[31mA\x1b[1;1H"},
      {"blink", {}, {{{5, 3, "A", 0x87}}}, "\x1b[3;5H\x1b[5mA\x1b[1;1H"},
      {"bold off is a full reset",
       {},
       {{{5, 3, "A", 0x0F}, {6, 3, "B", 0x07}}},
       "\x1b[3;5H\x1b[1mA\x1b[0;37;40mB\x1b[1;1H"},
      {"blink off is a full reset",
       {},
       {{{5, 3, "A", 0x9E}, {6, 3, "B", 0x1E}}},
       "\x1b[3;5H\x1b[1;5;33;44mA\x1b[0;1;33;44mB\x1b[1;1H"},
      // After the last column terminals disagree where the caret is.
      {"after the last column the next move is absolute",
       {},
       {{{80, 3, "A"}, {1, 4, "B"}}},
       "\x1b[3;80HA\x1b[4;1HB\x1b[1;1H"},
      // The bottom-right cell is pushed into place so that no terminal scrolls.
      {"bottom-right cell", {}, {{{80, 25, "X"}}}, "\x1b[25;79HX\x1b[1D\x1b[@ \x1b[1;1H"},
      {"bottom-right cell with its neighbour",
       {},
       {{{79, 25, "YX"}}},
       "\x1b[25;79HY\x1b[1DX\x1b[1D\x1b[@Y\x1b[1;1H"},
      // Glyphs: raw CP437 with controls made harmless, or UTF-8.
      {"box corner in CP437", {}, {{{5, 3, "\xC9"}}}, "\x1b[3;5H\xC9\x1b[1;1H"},
      {"box corner in UTF-8", {}, {{{5, 3, "\xC9"}}}, "\x1b[3;5H\xE2\x95\x94\x1b[1;1H", Charset::kUtf8},
      {"ESC in a cell is a look-alike", {}, {{{5, 3, "\x1b" "B"}}}, "\x1b[3;5H<B\x1b[1;1H"},
      {"a raw control byte is followed by an absolute move",
       {},
       {{{5, 3, "\x01" "B"}}},
       "\x1b[3;5H\x01\x1b[3;6HB\x1b[1;1H"},
      {"a control glyph in UTF-8 moves the caret as any glyph",
       {},
       {{{5, 3, "\x01" "B"}}},
       "\x1b[3;5H\xE2\x98\xBA" "B\x1b[1;1H",
       Charset::kUtf8},
  };
  // clang-format on
  for (const Case& c : cases) {
    TerminalView view;
    Encode(c.before, c.charset, view);
    EXPECT_EQ(Encode(c.after, c.charset, view), c.want) << c.name;
    EXPECT_EQ(Encode(c.after, c.charset, view), "") << c.name << ": sent again";
  }
}

TEST(ScreenEncoder, FirstFrameClearsTheTerminalAndDrawsEveryCell) {
  for (const Charset charset : {Charset::kCp437, Charset::kUtf8}) {
    // A UTF-8 terminal is erased in the PC's colours, never in its own.
    std::string want =
        charset == Charset::kUtf8 ? "\x1b[0;37;40m\x1b[2J\x1b[H\x1b[0;37;40m" : "\x1b[0m\x1b[2J\x1b[H\x1b[0;37;40m";
    for (int row = 1; row <= 24; ++row) {
      if (row > 1) want += "\x1b[" + std::to_string(row) + ";1H";
      want += std::string(80, ' ');
    }
    want += "\x1b[25;1H" + std::string(79, ' ') + "\x1b[1D \x1b[1D\x1b[@ ";
    want += "\x1b[3;2H\x1b[?25h";
    TerminalView view;
    EXPECT_EQ(Encode({{}, 2, 3}, charset, view), want);
  }
}

TEST(ScreenEncoder, RestoreResetsColoursShowsTheCaretAndGoesToTheLastRow) {
  TerminalView view;
  Encode({{{5, 3, "A", 0x9F}}, 5, 3, false}, Charset::kCp437, view);
  std::string out;
  EncodeRestore(view, out);
  EXPECT_EQ(out, "\x1b[0m\x1b[?25h\x1b[25;1H");
  // The terminal's pen is unknown after it: the next colour is stated whole.
  EXPECT_EQ(Encode({{{5, 3, "A", 0x9F}, {6, 3, "B", 0x9F}}, 5, 3, false}, Charset::kCp437, view),
            "\x1b[3;6H\x1b[0;1;5;37;44mB\x1b[2D\x1b[?25l");
}

}  // namespace
}  // namespace kavro::test
