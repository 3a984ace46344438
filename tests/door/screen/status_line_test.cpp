/*
 * Draws the bottom row on the console and reads the cells back to fix its layout, its colours and
 * when it repaints. Tests fill DoorDropInfo and DoorState, call DoorStatusLine, then compare row
 * 25 through RowText and RowAttrs; DoorFastWrite is checked alone first and later serves to
 * scribble over the line. Columns and rows count from 1 on an 80 by 25 screen. The console's
 * revision number tells a draw that changed something from one that did not.
 */
#include "door/screen/status_line.h"

#include <gtest/gtest.h>

#include <string>

#include "door/run/door_records.h"
#include "door/screen/local_ansi.h"
#include "door/terminal/console.h"
#include "tests/support/door_fixture.h"

namespace kavro::door {
namespace {

namespace console = terminal::console;

class StatusLineTest : public test::DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    RemoteWindow();
  }
};

TEST_F(StatusLineTest, FastWriteClipsAtTheRightEdgeAndLeavesTheCursor) {
  console::GotoXY(4, 6);
  console::SetAttr(0x1E);
  // Ten characters from column 75 have six cells left up to column 80, so 0 to 5 land and 6789 are
  // dropped. Reading from column 74 also shows that the cell before the text is untouched.
  DoorFastWrite("0123456789", 75, 25, 0x4F);
  EXPECT_EQ(RowText(25, 74, 7), " 012345");
  EXPECT_EQ(RowAttrs(25, 75, 6), std::string(6, '\x4F'));
  EXPECT_EQ(console::CellAt(74, 25).attr, 0x07);
  EXPECT_EQ(RowText(24), std::string(80, ' '));  // never wraps
  EXPECT_EQ(console::CursorColumn(), 4);
  EXPECT_EQ(console::CursorRow(), 6);
  EXPECT_EQ(console::Attr(), 0x1E);
}

TEST_F(StatusLineTest, FastWriteOutsideTheScreenDoesNothing) {
  const struct {
    int column;
    int row;
  } outside[] = {{0, 10}, {81, 10}, {10, 0}, {10, 26}, {-5, 1}};
  for (const auto& p : outside) DoorFastWrite("XYZ", p.column, p.row, 0x1F);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(RowText(row), std::string(80, ' ')) << row;
}

TEST_F(StatusLineTest, StatusLineLayout) {
  DoorDropInfo.RealName = "Ann Smith";
  DoorDropInfo.Node = 12;
  DoorState.StatusBanner = "    KAVRO v1.01";
  DoorStatusLine();

  const std::string sq(1, '\xFE');
  // The columns add up as 2 + 22 for the name field, 4 + 2 for the gap and the second square, 15
  // for the banner, 3 + 1 + 21 up to column 70, then 8 for the node and 2 to close: 80.
  const std::string expected = sq + " " + "Ann Smith" + std::string(13, ' ') + "    " + sq + " " + "    KAVRO v1.01" +
                               "   " + sq + std::string(21, ' ') + "NODE: 12" + " " + sq;
  ASSERT_EQ(expected.size(), 80u);
  EXPECT_EQ(RowText(25), expected);

  EXPECT_EQ(RowAttrs(25, 1, 2), "\x1E\x1E");
  EXPECT_EQ(RowAttrs(25, 3, 22), std::string(22, '\x1F'));
  EXPECT_EQ(RowAttrs(25, 25, 6), std::string(6, '\x1E'));
  EXPECT_EQ(RowAttrs(25, 31, 15), std::string(15, '\x1F'));
  EXPECT_EQ(RowAttrs(25, 46, 25), std::string(25, '\x1E'));
  EXPECT_EQ(RowAttrs(25, 71, 8), std::string(8, '\x1F'));
  EXPECT_EQ(RowAttrs(25, 79, 2), "\x1E\x1E");
}

TEST_F(StatusLineTest, LongValuesOverlapInDrawingOrderAndRedrawWipesThem) {
  DoorDropInfo.RealName = std::string(30, 'N');
  DoorState.StatusBanner = std::string(50, 'B');  // to column 80
  DoorDropInfo.Node = 3;
  // Thirty Ns from column 3 end at column 32, where the banner, drawn from 31, takes the last two.
  // The node's seven characters then take columns 71 to 77 and leave BBB.
  DoorStatusLine();
  EXPECT_EQ(RowText(25, 3, 28), std::string(28, 'N'));   // covers the square at 29
  EXPECT_EQ(RowText(25, 31, 40), std::string(40, 'B'));  // banner wins over the name's tail
  EXPECT_EQ(RowText(25, 71, 10), "NODE: 3BBB");          // node drawn last, over the banner

  DoorDropInfo.RealName = "Bo";
  DoorState.StatusBanner = "short";
  DoorStatusLine();
  EXPECT_EQ(RowText(25, 1, 30), "\xFE Bo" + std::string(24, ' ') + "\xFE ");
  EXPECT_EQ(RowText(25, 31, 6), "short ");
  EXPECT_EQ(console::CellAt(49, 25).ch, 0xFE);
}

// Drawn once a second while the door waits: only a change is a change of
// the console (and so something for the renderer to send).
TEST_F(StatusLineTest, RedrawsOnlyWhatChangedOrWasDrawnOver) {
  DoorDropInfo.RealName = "Ann";
  DoorStatusLine();
  const std::string line = RowText(25);
  // Calling this draws as well as measures, so after a false result the new value is already shown
  // and the next call tests only what changes next.
  const auto unchanged = [] {
    const std::uint64_t before = console::Revision();
    DoorStatusLine();
    return console::Revision() == before;
  };
  EXPECT_TRUE(unchanged());

  DoorDropInfo.RealName = "Bob";
  EXPECT_FALSE(unchanged()) << "a new name";
  EXPECT_EQ(RowText(25, 3, 3), "Bob");
  DoorState.StatusBanner = "Other banner";
  EXPECT_FALSE(unchanged()) << "a new banner";
  DoorDropInfo.Node = 7;
  EXPECT_FALSE(unchanged()) << "a new node";
  EXPECT_EQ(RowText(25, 71, 7), "NODE: 7");
  EXPECT_TRUE(unchanged());

  // Whatever else wrote on row 25 is wiped at the next draw.
  const std::string drawn = RowText(25);
  DoorFastWrite("sysop note", 35, 25, 0x4F);
  EXPECT_FALSE(unchanged());
  EXPECT_EQ(RowText(25), drawn);
  // The window has to take in row 25 first, or the clear would leave the status line alone.
  console::SetWindow(1, 1, 80, 25);
  console::ClearWindow();
  EXPECT_FALSE(unchanged());
  EXPECT_EQ(RowText(25), drawn);
  EXPECT_NE(line, drawn);
}

TEST_F(StatusLineTest, WindowScrollingNeverTouchesTheStatusRow) {
  DoorStatusLine();
  const std::string before = RowText(25);
  LocalAnsiWrite("\x1b[24;1H");
  for (int i = 0; i < 30; ++i) LocalAnsiWrite("scrolling line\r\n");
  EXPECT_EQ(RowText(25), before);
  // The last line end scrolls once more, so the final text rests on row 23 above an empty row 24.
  EXPECT_EQ(RowText(23, 1, 14), "scrolling line");
}

}  // namespace
}  // namespace kavro::door
