// The console model: every operation of the local console, as a table of
// cases (operations in, cells and cursor out).

#include "door/terminal/console.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/case_printer.h"

namespace kavro::test {
namespace {

using kavro::test::PrintTo;

namespace console = kavro::terminal::console;

// Absolute cells expected after a case: text from (column, row) on, each in
// `attr` (-1: any attribute).
struct CellsAt {
  int column;
  int row;
  std::string text;
  int attr = -1;
};

// One row of the table: act runs on a freshly reset console, then the listed cells and the cursor
// are compared. Cells that are not listed go unchecked, so a case has to name each cell that
// matters to it, frame included.
struct ModelCase {
  const char* name;
  std::function<void()> act;
  std::vector<CellsAt> cells;
  // Screen coordinates counted from 1, not window ones: after SmallWindow, GotoXY(3, 2) is
  // expected here as 12, 6.
  int cursor_column;  // absolute
  int cursor_row;
};

// A frame of '#' in 0x02 around where the small windows below sit, so that
// every case also shows it leaves cells outside the window alone.
void FrameAroundWindow() {
  for (int row = 4; row <= 9; ++row) {
    if (row >= 5 && row <= 7) {
      // These rows leave columns 10 to 14 unwritten, so the window's inside is still blank in 0x07
      // when a case starts.
      console::WriteCells("##", 8, row, 0x02);
      console::WriteCells("###", 15, row, 0x02);
    } else {
      console::WriteCells("##########", 8, row, 0x02);
    }
  }
}

// The small window most cases use: columns 10-14, rows 5-7 (5 wide, 3 high).
void SmallWindow() {
  FrameAroundWindow();
  // Setting the window also moves the cursor to its top left, so the cases write from 10, 5
  // without a GotoXY first.
  console::SetWindow(10, 5, 14, 7);
}

// The table is built once, on the first call, and the reference stays valid for the whole run.
const std::vector<ModelCase>& Cases() {
  // clang-format off
  static const std::vector<ModelCase> cases = {
      {"TextAdvancesInTheCurrentAttribute",
       [] {
         // The cell at column 3 is expected to keep 0x07: setting the attribute colours later
         // writes and repaints nothing.
         console::SetAttr(0x1E);
         console::WriteText("AB");
       },
       {{1, 1, "AB", 0x1E}, {3, 1, " ", 0x07}}, 3, 1},
      {"BellLeavesNoCell", [] { console::WriteText("A\aB"); }, {{1, 1, "AB "}}, 3, 1},
      {"BackspaceMovesLeftAndErasesNothing", [] { console::WriteText("ABC\b\b"); }, {{1, 1, "ABC"}}, 2, 1},
      {"BackspaceStopsAtTheWindowsFirstColumn",
       [] {
         // After "A" the cursor is at column 11. The first backspace takes it to 10 and the other
         // two are stopped there, so X replaces A and the frame's '#' at column 9 survives.
         SmallWindow();
         console::WriteText("A\b\b\bX");
       },
       {{9, 5, "#X"}}, 11, 5},
      {"LineFeedKeepsTheColumn", [] { console::WriteText("AB\nC"); }, {{1, 1, "AB "}, {1, 2, "  C"}}, 4, 2},
      {"CarriageReturnGoesToTheWindowsFirstColumn",
       [] {
         // The return goes to column 10, not to column 1 of the screen, so X replaces A and leaves
         // B and C standing.
         SmallWindow();
         console::WriteText("ABC\rX");
       },
       {{9, 5, "#XBC"}}, 11, 5},
      {"TabIsOneCell", [] { console::WriteText("\tA"); }, {{1, 1, "\tA "}}, 3, 1},
      {"ControlBytesOtherThanTheFourAreCells", [] { console::WriteText(std::string("\x01\x1b\x00Z", 4)); },
       {{1, 1, std::string("\x01\x1b\x00Z", 4)}}, 5, 1},
      {"WritingTheLastColumnWrapsAtOnce",
       [] {
         // Five letters exactly fill columns 10 to 14. The cursor must already be at 10, 6 then,
         // with no wrap left waiting for a sixth letter as many terminals do it.
         SmallWindow();
         console::WriteText("ABCDE");
       },
       {{9, 5, "#ABCDE#"}, {10, 6, " "}}, 10, 6},
      {"WrapContinuesOnTheNextRow",
       [] {
         SmallWindow();
         console::WriteText("ABCDEFG");
       },
       {{9, 5, "#ABCDE#"}, {9, 6, "#FG   #"}}, 12, 6},
      {"WrapOnTheFullScreen",
       [] {
         console::GotoXY(79, 1);
         console::WriteText("XY");
       },
       {{79, 1, "XY"}}, 1, 2},
      {"WrapPastTheLastRowScrollsTheWindow",
       [] {
         // The A row fills row 5 and the B row fills row 6, leaving the cursor at 10, 7. The C row
         // fills row 7 and its wrap scrolls: A is lost, B moves to row 5, C to row 6, and row 7 is
         // blank.
         SmallWindow();
         console::WriteText("AAAAABBBBB");
         // Changed before the scroll so that the new blank row shows where its attribute comes
         // from: it is the current 0x1F, while the B row keeps its 0x07 as it moves.
         console::SetAttr(0x1F);
         console::WriteText("CCCCC");
       },
       {{8, 4, "##########", 0x02},
        {8, 5, "##", 0x02}, {10, 5, "BBBBB", 0x07}, {15, 5, "###", 0x02},
        {10, 6, "CCCCC", 0x1F},
        {8, 7, "##", 0x02}, {10, 7, "     ", 0x1F}, {15, 7, "###", 0x02},
        {8, 8, "##########", 0x02}},
       10, 7},
      {"LineFeedOnTheLastRowScrollsAndKeepsTheColumn",
       [] {
         SmallWindow();
         console::WriteText("A");
         // Window position 3, 3 is screen cell 12, 7. Writing Z moves the cursor to 13, and the
         // line feed then lifts Z to row 6 while the cursor remains at 13, 7.
         console::GotoXY(3, 3);
         console::WriteText("Z\n");
       },
       {{9, 4, "######"}, {9, 5, "#     #"}, {9, 6, "#  Z  #"}, {9, 7, "#     #"}}, 13, 7},
      {"ScrollOnTheFullScreenMovesRow25Too",
       [] {
         // Written straight into row 25 in its own attribute, which must travel with the text to
         // row 24 when the full-screen window scrolls.
         console::WriteCells("bottom", 1, 25, 0x4F);
         console::WriteText("top");
         console::GotoXY(1, 25);
         console::WriteText("\n");
       },
       {{1, 24, "bottom", 0x4F}, {1, 25, "      ", 0x07}, {1, 1, "   "}}, 1, 25},
      {"GotoIsRelativeToTheWindow",
       [] {
         SmallWindow();
         // Window coordinates count from 1, so column 3 is 10 + 3 - 1 = 12 and row 2 is 5 + 2 - 1
         // = 6. G then moves the cursor on to 13.
         console::GotoXY(3, 2);
         console::WriteText("G");
       },
       {{12, 6, "G"}}, 13, 6},
      {"GotoWithAZeroStaysPut",
       [] {
         SmallWindow();
         console::GotoXY(2, 2);
         // One bad coordinate refuses the whole move. Had the valid row 3 been taken on its own,
         // the cursor would end up on row 7 instead of 6.
         console::GotoXY(0, 3);
         console::GotoXY(4, 0);
       },
       {}, 11, 6},
      {"GotoBeyondTheWindowStaysPut",
       [] {
         SmallWindow();
         console::GotoXY(2, 2);
         // The window is 5 wide and 3 high, so column 6 and row 4 are the first values out of
         // range. They are refused, not clamped to the edge.
         console::GotoXY(6, 1);
         console::GotoXY(1, 4);
         console::GotoXY(-1, 1);
       },
       {}, 11, 6},
      {"GotoTheWindowsLastCell",
       [] {
         SmallWindow();
         console::GotoXY(5, 3);
       },
       {}, 14, 7},
      {"SetWindowPutsTheCursorAtItsTopLeft",
       [] {
         // This position lies inside the new window too, so the cursor goes to 1, 1 because the
         // window was set and not because the cursor had to be brought back in.
         console::GotoXY(40, 20);
         console::SetWindow(1, 1, 80, 24);
       },
       {}, 1, 1},
      {"ClearWindowFillsOnlyTheWindowInTheCurrentAttribute",
       [] {
         SmallWindow();
         console::WriteText("ABCDEFG");
         // Differs from the 0x07 of the text and the 0x02 of the frame, so the cells that were
         // cleared can be told from both.
         console::SetAttr(0x17);
         console::ClearWindow();
       },
       {{9, 5, "#", 0x02}, {10, 5, "     ", 0x17}, {15, 5, "#", 0x02}, {10, 7, "     ", 0x17},
        {10, 8, "#####", 0x02}},
       10, 5},
      {"ClearToEndOfLineStopsAtTheWindowAndKeepsTheCursor",
       [] {
         SmallWindow();
         console::WriteText("ABCDEFGHIJ");
         // Screen cell 12, 5: A and B to the left stay, columns 12 to 14 are blanked in 0x60, and
         // the clearing must not run on into the frame at 15 or into row 6.
         console::GotoXY(3, 1);
         console::SetAttr(0x60);
         console::ClearToEndOfLine();
       },
       {{9, 5, "#", 0x02}, {10, 5, "AB", 0x07}, {12, 5, "   ", 0x60}, {15, 5, "#", 0x02},
        {10, 6, "FGHIJ", 0x07}},
       12, 5},
      {"InsertLineMovesTheRowsBelowDownAndLosesTheLast",
       [] {
         SmallWindow();
         // Fourteen letters, not fifteen: one more would fill the last row, and its wrap would
         // scroll the A row away before InsertLine runs.
         console::WriteText("AAAAABBBBBCCCC");
         // The cursor's row, 6 on the screen, is where the blank row goes in. The B row moves down
         // to 7, the C row drops out, and the column stays 12.
         console::GotoXY(3, 2);
         console::SetAttr(0x70);
         console::InsertLine();
       },
       {{9, 5, "#AAAAA#"}, {9, 6, "#", 0x02}, {10, 6, "     ", 0x70}, {15, 6, "#", 0x02}, {9, 7, "#BBBBB#"},
        {9, 8, "#######"}},
       12, 6},
      {"DeleteLineMovesTheRowsBelowUpAndBlanksTheLast",
       [] {
         SmallWindow();
         console::WriteText("AAAAABBBBBCCCC");
         // Row 6 is taken out, so the C row moves up from 7 and the freed row 7 is blanked in
         // 0x70. The A row above the cursor does not move.
         console::GotoXY(3, 2);
         console::SetAttr(0x70);
         console::DeleteLine();
       },
       {{9, 5, "#AAAAA#"}, {9, 6, "#CCCC #"}, {10, 7, "     ", 0x70}, {9, 8, "#######"}}, 12, 6},
      {"DeleteLineOnTheLastRowOnlyBlanksIt",
       [] {
         SmallWindow();
         // Leaves the cursor at 14, 7, on the last row, so there is nothing below to move up.
         console::WriteText("AAAAABBBBBCCCC");
         console::DeleteLine();
       },
       {{10, 5, "AAAAA"}, {10, 6, "BBBBB"}, {10, 7, "     "}}, 14, 7},
      {"WriteCellsIgnoresWindowCursorAndAttribute",
       [] {
         SmallWindow();
         console::SetAttr(0x1E);
         console::WriteCells("status", 70, 25, 0x4F);
         // Lands at 10, 5 in 0x1E, which shows that WriteCells neither moved the cursor nor left
         // its own 0x4F behind as the current attribute.
         console::WriteText("x");
       },
       {{70, 25, "status", 0x4F}, {10, 5, "x", 0x1E}}, 11, 5},
      {"WriteCellsClipsAtTheScreensEdges",
       [] {
         // Columns 77 to 80 take ABCD; E and F are dropped rather than wrapped onto row 4.
         console::WriteCells("ABCDEF", 77, 3, 0x0C);
         // The text starts two cells left of column 1, so '0' and '1' fall away and '2' lands in
         // column 1.
         console::WriteCells("0123", -1, 4, 0x0C);
         console::WriteCells("nowhere", 1, 0, 0x0C);
         console::WriteCells("nowhere", 1, 26, 0x0C);
       },
       {{77, 3, "ABCD", 0x0C}, {1, 4, "23 ", -1}, {1, 1, "       ", 0x07}, {1, 25, "       ", 0x07}}, 1, 1},
  };
  // clang-format on
  return cases;
}

// The console is state shared by free functions, so it is reset on both sides of each case to keep
// one case from showing in the next.
class ConsoleModel : public ::testing::TestWithParam<ModelCase> {
 protected:
  void SetUp() override { console::Reset(); }
  void TearDown() override { console::Reset(); }
};

TEST_P(ConsoleModel, GivesTheCellsAndCursor) {
  const ModelCase& c = GetParam();
  c.act();
  for (const CellsAt& want : c.cells) {
    for (std::size_t i = 0; i < want.text.size(); ++i) {
      const int column = want.column + static_cast<int>(i);
      const console::Cell got = console::CellAt(column, want.row);
      // Plain char may be signed, so the expected byte is made unsigned before it is compared with
      // the cell.
      EXPECT_EQ(got.ch, static_cast<std::uint8_t>(want.text[i])) << "cell (" << column << "," << want.row << ")";
      if (want.attr >= 0) {
        EXPECT_EQ(got.attr, want.attr) << "attribute of (" << column << "," << want.row << ")";
      }
    }
  }
  EXPECT_EQ(console::AbsoluteCursorColumn(), c.cursor_column);
  EXPECT_EQ(console::AbsoluteCursorRow(), c.cursor_row);
}

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Operations, ConsoleModel, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ModelCase>& info) { return info.param.name; });

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { console::Reset(); }
  void TearDown() override { console::Reset(); }
};

TEST_F(ConsoleTest, CursorAndWindowSizeAreRelativeToTheWindow) {
  EXPECT_EQ(console::WindowWidth(), 80);
  EXPECT_EQ(console::WindowHeight(), 25);
  console::SetWindow(1, 1, 80, 24);
  EXPECT_EQ(console::WindowHeight(), 24);
  console::SetWindow(10, 5, 14, 7);
  EXPECT_EQ(console::WindowWidth(), 5);
  EXPECT_EQ(console::WindowHeight(), 3);
  console::GotoXY(4, 3);
  EXPECT_EQ(console::CursorColumn(), 4);
  EXPECT_EQ(console::CursorRow(), 3);
  EXPECT_EQ(console::AbsoluteCursorColumn(), 13);
  EXPECT_EQ(console::AbsoluteCursorRow(), 7);
}

TEST_F(ConsoleTest, AWindowOffTheScreenOrInsideOutIsRefused) {
  // A valid window comes first, so that a refused call can be recognised by the size staying 5 by
  // 3. None of the refused windows has that size.
  console::SetWindow(10, 5, 14, 7);
  for (const auto& [l, t, r, b] : std::vector<std::array<int, 4>>{
           {0, 1, 80, 24}, {1, 0, 80, 24}, {1, 1, 81, 24}, {1, 1, 80, 26}, {20, 1, 19, 24}, {1, 9, 80, 8}}) {
    console::SetWindow(l, t, r, b);
    EXPECT_EQ(console::WindowWidth(), 5) << l << "," << t << "," << r << "," << b;
    EXPECT_EQ(console::WindowHeight(), 3) << l << "," << t << "," << r << "," << b;
  }
}

TEST_F(ConsoleTest, WriteLineEndsWithCarriageReturnAndLineFeed) {
  console::SetWindow(10, 5, 14, 7);
  // The line ending takes the cursor to column 1 of window row 2. The second line does the same
  // from there and ends on row 3, which still fits, so nothing has scrolled.
  console::WriteLine("ab");
  console::WriteLine("c");
  EXPECT_EQ(console::CellAt(10, 5).ch, 'a');
  EXPECT_EQ(console::CellAt(10, 6).ch, 'c');
  EXPECT_EQ(console::CursorColumn(), 1);
  EXPECT_EQ(console::CursorRow(), 3);
}

// The whole attribute byte is compared after op. Bits 0 to 3 are the foreground, 4 to 6 the
// background and 7 the blink bit: setting background 0x03 on 0x9C keeps 0x8C, adds 0x30 and gives
// 0xBC.
struct AttrCase {
  std::uint8_t start;
  void (*op)(std::uint8_t);
  std::uint8_t value;
  std::uint8_t want;
};

TEST_F(ConsoleTest, AttributeRules) {
  // clang-format off
  const std::vector<AttrCase> cases = {
      {0x9C, console::SetForeground, 0x0A, 0x1A},  // blink cleared, background kept
      {0x1C, console::SetForeground, 0x8E, 0x9E},  // blink comes with the colour
      {0x1C, console::SetForeground, 0x7F, 0x1F},  // background bits of the colour ignored
      {0x9C, console::SetBackground, 0x03, 0xBC},  // blink and foreground kept
      {0x1C, console::SetBackground, 0x0B, 0x3C},  // only three background bits
      {0x1C, console::SetBackground, 0x08, 0x0C},
      {0xFF, console::SetAttr, 0x4E, 0x4E},
      {0xFF, [](std::uint8_t) { console::NormalAttr(); }, 0, 0x07},
  };
  // clang-format on
  for (const AttrCase& c : cases) {
    console::SetAttr(c.start);
    c.op(c.value);
    EXPECT_EQ(console::Attr(), c.want) << std::hex << "from 0x" << int{c.start} << " with 0x" << int{c.value};
  }
}

TEST_F(ConsoleTest, CursorVisibilityAndRevision) {
  EXPECT_TRUE(console::CursorVisible());
  // Tests compare revisions for being equal or not and assume nothing about the size of a step.
  std::uint64_t revision = console::Revision();
  console::CursorOff();
  EXPECT_FALSE(console::CursorVisible());
  EXPECT_NE(console::Revision(), revision);
  console::CursorOn();
  EXPECT_TRUE(console::CursorVisible());
  // Every change the renderer must show moves the revision on.
  // clang-format off
  const std::vector<std::function<void()>> changes = {
      [] { console::WriteText("a"); },      [] { console::GotoXY(5, 5); },
      [] { console::WriteCells("s", 1, 25, 0x70); }, [] { console::ClearWindow(); },
      [] { console::InsertLine(); },        [] { console::DeleteLine(); },
      [] { console::ClearToEndOfLine(); },  [] { console::SetWindow(1, 1, 80, 24); },
  };
  // clang-format on
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // Read afresh for each step, as they all run on the same console. ClearWindow has blanked the
    // screen before InsertLine, DeleteLine and ClearToEndOfLine run, yet these must still move the
    // revision on.
    revision = console::Revision();
    changes[i]();
    EXPECT_NE(console::Revision(), revision) << "change " << i;
  }
  // Cells written again as they are change nothing.
  console::WriteCells("s", 1, 25, 0x70);
  // Taken after the first write, which did change the cell because ClearWindow had blanked it; the
  // second write is the one under test.
  revision = console::Revision();
  console::WriteCells("s", 1, 25, 0x70);
  EXPECT_EQ(console::Revision(), revision);
  console::WriteCells("s", 1, 25, 0x71);
  EXPECT_NE(console::Revision(), revision) << "the attribute alone";
}

TEST_F(ConsoleTest, ResetGivesTheStartState) {
  // Window, attribute, cells, cursor position and visibility are all moved off their start values
  // first, so that each check below has something to detect.
  console::SetWindow(10, 5, 14, 7);
  console::SetAttr(0x4F);
  console::WriteText("xyz");
  console::CursorOff();
  console::Reset();
  EXPECT_EQ(console::CellAt(10, 5), (console::Cell{' ', 0x07}));
  EXPECT_EQ(console::Attr(), 0x07);
  EXPECT_EQ(console::WindowWidth(), 80);
  EXPECT_EQ(console::WindowHeight(), 25);
  EXPECT_EQ(console::AbsoluteCursorColumn(), 1);
  EXPECT_EQ(console::AbsoluteCursorRow(), 1);
  EXPECT_TRUE(console::CursorVisible());
  EXPECT_EQ(console::Screen().size(), 80u * 25u);
}

}  // namespace
}  // namespace kavro::test
