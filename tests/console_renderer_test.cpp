// The renderer shows the console model on a terminal: checked by feeding its
// output to a real terminal emulator and comparing cell for cell.

#include <gtest/gtest.h>

#include <string>

#include "door/platform/console.h"
#include "door/platform/cp437.h"
#include "tests/support/vterm_screen.h"

namespace kavro::test {
namespace {

namespace console = kavro::platform::console;

// The emulator itself: what the comparisons below stand on.
TEST(VtermScreen, ReadsColoursAsPcNumbersWithBoldAsBright) {
  VtermScreen screen;
  screen.Feed("\x1b[0;31;44mA\x1b[1;33mB\x1b[0;5;37;40mC\x1b[0;36;42mD\x1b[0mE");
  EXPECT_EQ(screen.CellAt(1, 1), (ScreenCell{'A', 4, 1, false}));   // red on blue
  EXPECT_EQ(screen.CellAt(2, 1), (ScreenCell{'B', 14, 1, false}));  // bold brown = yellow
  EXPECT_EQ(screen.CellAt(3, 1), (ScreenCell{'C', 7, 0, true}));
  EXPECT_EQ(screen.CellAt(4, 1), (ScreenCell{'D', 3, 2, false}));
  EXPECT_EQ(screen.CellAt(5, 1), (ScreenCell{'E', 7, 0, false}));  // default colours
  EXPECT_EQ(screen.CellAt(3, 1).attr(), 0x87);
  EXPECT_EQ(screen.CursorColumn(), 6);
  EXPECT_EQ(screen.CursorRow(), 1);
}

TEST(VtermScreen, TakesGlyphsInUtf8AndRawCp437Alike) {
  std::string utf8;
  const std::string raw = "\x01\xB0\xC9\xCD\xBB\xFE\x7F";
  for (const char c : raw) kavro::platform::cp437::AppendUtf8(kavro::platform::cp437::ToUnicode(c), utf8);
  VtermScreen from_utf8(StreamCharset::kUtf8);
  VtermScreen from_cp437(StreamCharset::kCp437);
  from_utf8.Feed(utf8);
  // Split inside nothing and everything: CP437 is one byte a glyph.
  for (const char c : raw) from_cp437.Feed(std::string(1, c));
  EXPECT_EQ(from_utf8.RowText(1).substr(0, raw.size()), raw);
  EXPECT_EQ(from_cp437.RowText(1).substr(0, raw.size()), raw);
  // CR, LF and ESC still act in CP437.
  from_cp437.Feed("\r\n\x1b[3;5Hx");
  EXPECT_EQ(from_cp437.CellAt(5, 3).ch, 'x');
}

TEST(VtermScreen, ReportsCursorVisibility) {
  VtermScreen screen;
  EXPECT_TRUE(screen.CursorVisible());
  screen.Feed("\x1b[?25l");
  EXPECT_FALSE(screen.CursorVisible());
  screen.Feed("\x1b[?25h");
  EXPECT_TRUE(screen.CursorVisible());
}

TEST(VtermScreen, DiffNamesTheFirstDifferingCells) {
  console::Reset();
  console::WriteCells("AB", 1, 2, 0x1E);
  VtermScreen screen;
  screen.Feed("\x1b[2;1H\x1b[1;33;44mA\x1b[0;33;44mB");
  const std::string diff = DiffWithConsole(screen, 24);
  EXPECT_NE(diff.find("1 cell(s) differ"), std::string::npos) << diff;
  EXPECT_NE(diff.find("(2,2)"), std::string::npos) << diff;
  screen.Feed("\x1b[2;2H\x1b[1;33;44mB");
  EXPECT_TRUE(ShowsConsole(screen, 24));
  console::Reset();
}

}  // namespace
}  // namespace kavro::test
