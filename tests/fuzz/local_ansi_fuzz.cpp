// The local ANSI screen fed arbitrary bytes in arbitrary splits. Checks that
// the cursor never leaves the window, that nothing outside the window is
// written, that a split stream draws exactly what the whole stream draws, and
// that after a final byte the parser takes text again.

#include <cstdint>
#include <string_view>
#include <vector>

#include "door/screen/local_ansi.h"
#include "door/terminal/console.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace kavro;
namespace console = terminal::console;

struct Window {
  int left, top, right, bottom;
};

// The whole screen (a local run), rows 1-24 (a remote run) and two odd ones.
// clang-format off
constexpr Window kWindows[] = {
    {1, 1, 80, 25}, {1, 1, 80, 24}, {11, 4, 30, 12}, {79, 24, 80, 25}};

constexpr std::uint8_t kMarkCh = 0xB1;
constexpr std::uint8_t kMarkAttr = 0x4E;

// The parser's three states, as the byte grammar defines them.
enum class Parser { Plain, Escape, Params };

Parser Next(Parser state, std::uint8_t byte) {
  switch (state) {
    case Parser::Plain: return byte == 0x1B ? Parser::Escape : Parser::Plain;
    case Parser::Escape: return byte == '[' ? Parser::Params : Parser::Plain;
    case Parser::Params:
      if (byte == ' ' || (byte >= '<' && byte <= '?') || (byte >= '0' && byte <= '9') ||
          byte == ';') {
        return Parser::Params;
      }
      return Parser::Plain;  // a final byte ends the sequence
  }
  return Parser::Plain;
}

bool InsideWindow(const Window& w) {
  const int col = console::CursorColumn();
  const int row = console::CursorRow();
  const int abs_col = console::AbsoluteCursorColumn();
  const int abs_row = console::AbsoluteCursorRow();
  return col >= 1 && col <= console::WindowWidth() && row >= 1 && row <= console::WindowHeight() &&
         abs_col >= w.left && abs_col <= w.right && abs_row >= w.top && abs_row <= w.bottom;
}

void Prepare(const Window& w) {
  fuzz::ResetKit();
  // Every cell outside the window carries a mark that must survive.
  for (int row = 1; row <= console::kRows; ++row) {
    for (int col = 1; col <= console::kColumns; ++col) {
      if (row < w.top || row > w.bottom || col < w.left || col > w.right) {
        console::WriteCells(std::string_view(reinterpret_cast<const char*>(&kMarkCh), 1), col, row,
                            kMarkAttr);
      }
    }
  }
  console::SetWindow(w.left, w.top, w.right, w.bottom);
}

struct Snapshot {
  std::vector<console::Cell> cells;
  int column, row;
  std::uint8_t attr;
  bool visible;
  bool operator==(const Snapshot&) const = default;
};
// clang-format on

Snapshot Take() {
  const auto screen = console::Screen();
  return {std::vector<console::Cell>(screen.begin(), screen.end()), console::AbsoluteCursorColumn(),
          console::AbsoluteCursorRow(), console::Attr(), console::CursorVisible()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const Window& w = kWindows[in.Byte() % 4];
  const std::size_t length_count = in.Byte() % 32;
  const std::string_view lengths = in.Take(length_count);
  const std::string_view payload = in.Rest();

  // Split into writes, checking the cursor after each.
  Prepare(w);
  Parser state = Parser::Plain;
  for (const std::string_view piece : fuzz::Split(payload, lengths)) {
    door::LocalAnsiWrite(piece);
    for (const char c : piece) state = Next(state, static_cast<std::uint8_t>(c));
    fuzz::Check(InsideWindow(w), "cursor outside the window after a split write");
  }
  const Snapshot split = Take();

  // The same bytes in one write draw the same screen.
  Prepare(w);
  door::LocalAnsiWrite(payload);
  fuzz::Check(InsideWindow(w), "cursor outside the window after one write");
  fuzz::Check(Take() == split, "a split stream drew something else than the whole stream");

  for (int row = 1; row <= console::kRows; ++row) {
    for (int col = 1; col <= console::kColumns; ++col) {
      if (row >= w.top && row <= w.bottom && col >= w.left && col <= w.right) continue;
      const console::Cell cell = console::CellAt(col, row);
      fuzz::Check(cell.ch == kMarkCh && cell.attr == kMarkAttr, "a cell outside the window changed");
    }
  }

  // End an open sequence the way the grammar says (a byte after a lone ESC
  // is dropped; Z is a final byte that does nothing); from then on text must
  // land on the screen again.
  if (state == Parser::Escape) door::LocalAnsiWrite("x");
  if (state == Parser::Params) door::LocalAnsiWrite("Z");
  console::GotoXY(1, 1);
  door::LocalAnsiWrite("Q");
  fuzz::Check(console::CellAt(w.left, w.top).ch == 'Q', "the parser was not back in Plain");
  return 0;
}
