/*
 * Writes ANSI sequences through LocalAnsiWrite and checks what they do to the local console's
 * cursor, attribute, cells and caret. An unfinished sequence, the saved cursor and the saved
 * attribute all outlive a single write, and several tests split their input to show it. The
 * table-driven tests therefore call LocalAnsiReset and set their own starting cursor or attribute
 * before each case.
 */
#include "door/screen/local_ansi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/terminal/console.h"
#include "tests/support/door_fixture.h"

namespace kavro::door {
namespace {

namespace console = terminal::console;

class LocalAnsiTest : public test::DoorFixture {
 protected:
  // The tests count on a window of rows 1 to 24, with row 25 outside it.
  void SetUp() override {
    DoorFixture::SetUp();
    RemoteWindow();
  }

  // Each chunk is a separate write, so a sequence may be cut at a chunk's end.
  static void Feed(const std::vector<std::string>& chunks) {
    for (const std::string& chunk : chunks) LocalAnsiWrite(chunk);
  }
};

// Relative moves stop at the window's edge, while an absolute position outside it is ignored: 999C
// ends in column 80, but 81G stays in column 10. A count of 0 moves by one, so 2147483648A, whose
// parameter overflows to 0, goes from row 10 to row 9. 2147483647 still fits and runs to the
// bottom row.
TEST_F(LocalAnsiTest, CursorMovesFromTenTen) {
  const struct {
    std::vector<std::string> chunks;
    int column;
    int row;
    // clang-format off
  } cases[] = {
      {{"\x1b[H"}, 1, 1},
      {{"\x1b[f"}, 1, 1},
      {{"\x1b[5H"}, 1, 5},
      {{"\x1b[0;0H"}, 1, 1},
      {{"\x1b[12;34f"}, 34, 12},
      {{"\x1b[;5H"}, 5, 1},           // an empty parameter is 0
      {{"\x1b[300;1H"}, 10, 10},      // row 44: outside the window, ignored
      {{"\x1b[257;1H"}, 1, 1},        // row 257 mod 256
      {{"\x1b[3A"}, 10, 7},
      {{"\x1b[A"}, 10, 9},
      {{"\x1b[0A"}, 10, 9},
      {{"\x1b[999B"}, 10, 24},
      {{"\x1b[2147483647B"}, 10, 24},
      {{"\x1b[2C"}, 12, 10},
      {{"\x1b[999C"}, 80, 10},
      {{"\x1b[999D"}, 1, 10},
      {{"\x1b[2E"}, 1, 12},
      {{"\x1b[2F"}, 1, 8},
      {{"\x1b[99F"}, 1, 1},
      {{"\x1b[80G"}, 80, 10},
      {{"\x1b[81G"}, 10, 10},
      {{"\x1b[G"}, 1, 10},
      {{"\x1b[99999999999A"}, 10, 9},  // beyond 32 bits: the parameter is 0
      {{"\x1b[2147483648A"}, 10, 9},
      {{"\x1b[00000000000000000003A"}, 10, 7},
      {{"\x1b[s\x1b[1;1H\x1b[u"}, 10, 10},
      {{"\x1b[5S\x1b[5T\x1b[6n\x1b[5Z"}, 10, 10},
      {{"\x1b[1", "2;3", "4H"}, 34, 12},  // split across three writes
      {{"\x1b", "[5;5H"}, 5, 5},
      {{"\x1b[5;5Hab"}, 7, 5},
  };
  // clang-format on
  for (const auto& c : cases) {
    LocalAnsiReset();
    console::GotoXY(10, 10);
    Feed(c.chunks);
    std::string shown;
    // Drops a chunk's leading ESC from the failure text and marks its end with "|", which shows
    // where the input was split.
    for (const std::string& chunk : c.chunks) shown += chunk.substr(chunk[0] == '\x1b' ? 1 : 0) + "|";
    EXPECT_EQ(console::CursorColumn(), c.column) << shown;
    EXPECT_EQ(console::CursorRow(), c.row) << shown;
  }
}

// The clear homes the cursor and the text moves it on, so only the position saved by the first
// write can give column 20, row 7.
TEST_F(LocalAnsiTest, SavedCursorSurvivesLaterWrites) {
  LocalAnsiWrite("\x1b[7;20H\x1b[s");
  LocalAnsiWrite("\x1b[2J text");
  LocalAnsiWrite("\x1b[u");
  EXPECT_EQ(console::CursorColumn(), 20);
  EXPECT_EQ(console::CursorRow(), 7);
}

// The attribute holds the foreground in its low four bits (8 is bright), the background in the
// next three and blink in the top one. Reverse on 0x1E swaps background 1 with foreground 14; only
// three bits fit in the background, so 14 becomes 6 and the result is 0x61. Order matters within a
// sequence: 31;5 ends with blink on, 5;31 without it.
TEST_F(LocalAnsiTest, GraphicRendition) {
  const struct {
    std::uint8_t before;
    std::string in;
    std::uint8_t after;
    // clang-format off
  } cases[] = {
      {0x1E, "\x1b[m", 0x07},
      {0x07, "\x1b[1;33;44m", 0x1E},
      {0x1E, "\x1b[7m", 0x61},  // bright lost in the swap
      {0x1E, "\x1b[27m", 0x61},
      {0x9E, "\x1b[7m", 0x61},  // blink lost too
      {0x1E, "\x1b[8m", 0x00},
      {0x1E, "\x1b[8m\x1b[28m", 0x1E},
      {0x07, "\x1b[31;5m", 0x84},  // blink after the colour stays
      {0x07, "\x1b[5;31m", 0x04},  // set-foreground clears blink
      {0x07, "\x1b[1;31m", 0x0C},
      {0x0F, "\x1b[34m", 0x09},    // bright kept through a colour
      {0x07, "\x1b[6m", 0x87},
      {0x8F, "\x1b[22m", 0x07},
      {0x87, "\x1b[25m", 0x07},
      {0x8C, "\x1b[46m", 0xBC},
      {0x1E, "\x1b[0;36m", 0x03},
      {0x1E, "\x1b[37;40m", 0x0F},
      {0x1E, "\x1b[2;3;4;9;21;23;24;26;29;38;39;48;99m", 0x1E},
      {0x07, "\x1b[4", 0x07},  // not finished yet
  };
  // clang-format on
  for (const auto& c : cases) {
    LocalAnsiReset();
    console::SetAttr(c.before);
    LocalAnsiWrite(c.in);
    // The cast prints the attribute as a number; a std::uint8_t would come out as a character.
    EXPECT_EQ(LocalAttr(), c.after) << c.in.substr(1) << " on " << int(c.before);
  }
}

// Conceal (8) saves 0x4E, and the reset and colour in between change only the current attribute,
// so 28 still brings 0x4E back.
TEST_F(LocalAnsiTest, SavedAttributeIsKeptAcrossCalls) {
  console::SetAttr(0x4E);
  LocalAnsiWrite("\x1b[8m");
  LocalAnsiWrite("\x1b[0;32mtext\x1b[28m");
  EXPECT_EQ(LocalAttr(), 0x4E);
}

TEST_F(LocalAnsiTest, PlainTextTakesTheCurrentAttribute) {
  LocalAnsiWrite("\x1b[1;33;44mHi\x1b[0mX");
  EXPECT_EQ(console::CellAt(1, 1), (console::Cell{'H', 0x1E}));
  EXPECT_EQ(console::CellAt(2, 1), (console::Cell{'i', 0x1E}));
  EXPECT_EQ(console::CellAt(3, 1), (console::Cell{'X', 0x07}));
}

// The first write puts the cursor on the C and then tries erases that must do nothing, so the
// whole text has to remain.
TEST_F(LocalAnsiTest, EraseOnlyForTheSupportedParameters) {
  LocalAnsiWrite("ABCDEFG\x1b[1;3H\x1b[1K\x1b[2K\x1b[J\x1b[1J");
  EXPECT_EQ(RowText(1, 1, 8), "ABCDEFG ");

  // Erased cells take the current attribute: 41 is red, PC colour 4, over foreground 7, hence 0x47
  // as far as column 80.
  LocalAnsiWrite("\x1b[41m\x1b[K");
  EXPECT_EQ(RowText(1, 1, 8), "AB      ");
  EXPECT_EQ(console::CellAt(80, 1).attr, 0x47);
  EXPECT_EQ(console::CursorColumn(), 3);

  LocalAnsiWrite("\x1b[10;10H\x1b[2J");
  EXPECT_EQ(RowText(1), std::string(80, ' '));
  EXPECT_EQ(console::CursorColumn(), 1);
  EXPECT_EQ(console::CursorRow(), 1);
}

TEST_F(LocalAnsiTest, InsertAndDeleteLines) {
  LocalAnsiWrite("one\r\ntwo\r\nthree\x1b[2;1H\x1b[2L");
  EXPECT_EQ(RowText(1, 1, 5), "one  ");
  EXPECT_EQ(RowText(2, 1, 5), "     ");
  EXPECT_EQ(RowText(3, 1, 5), "     ");
  EXPECT_EQ(RowText(4, 1, 5), "two  ");
  EXPECT_EQ(RowText(5, 1, 5), "three");

  // With no parameter one line goes: the blank row 2 is deleted and "two" moves up from row 4 to
  // row 3.
  LocalAnsiWrite("\x1b[M");
  EXPECT_EQ(RowText(2, 1, 5), "     ");
  EXPECT_EQ(RowText(3, 1, 5), "two  ");

  // A huge count is the same as clearing from the cursor row down.
  LocalAnsiWrite("\x1b[99999999M");
  EXPECT_EQ(RowText(1, 1, 5), "one  ");
  EXPECT_EQ(RowText(2, 1, 5), "     ");
  EXPECT_EQ(RowText(3, 1, 5), "     ");
}

// The caret is hidden first, so that a wrongly accepted "h" would show. In ?1;25h the 25 comes
// second and does not count.
TEST_F(LocalAnsiTest, CaretOnlyForParameter25) {
  LocalAnsiWrite("\x1b[?25l");
  EXPECT_FALSE(console::CursorVisible());
  LocalAnsiWrite("\x1b[?7h\x1b[?24h\x1b[?1;25h");
  EXPECT_FALSE(console::CursorVisible());
  LocalAnsiWrite("\x1b[?25h");
  EXPECT_TRUE(console::CursorVisible());
  LocalAnsiWrite("\x1b[?7l");
  EXPECT_TRUE(console::CursorVisible());
}

TEST_F(LocalAnsiTest, MalformedSequencesAreSwallowed) {
  // ESC then a byte other than "[": both lost.
  LocalAnsiWrite("a\x1bXb");
  EXPECT_EQ(RowText(1, 1, 3), "ab ");

  // A second ESC ends the open sequence; the "[" after it is text.
  LocalAnsiWrite("\x1b[2;1H\x1b[3\x1b[2J");
  EXPECT_EQ(RowText(2, 1, 4), "[2J ");
  // Had the "2J" been obeyed as a clear, this row would be blank.
  EXPECT_EQ(RowText(1, 1, 3), "ab ");

  // Unknown final with its parameters: nothing shows.
  LocalAnsiWrite("\x1b[3;1H\x1b[1;2;3zok");
  EXPECT_EQ(RowText(3, 1, 3), "ok ");
}

// The ESC must be remembered between the writes; otherwise "[2J" would appear as text after "text"
// instead of clearing the screen.
TEST_F(LocalAnsiTest, EscapeAtTheEndOfOneWriteAndBracketInTheNext) {
  LocalAnsiWrite("text\x1b");
  EXPECT_EQ(RowText(1, 1, 4), "text");
  LocalAnsiWrite("[2Jafter");
  EXPECT_EQ(RowText(1, 1, 6), "after ");
}

TEST_F(LocalAnsiTest, BellTakesNoCell) {
  // The literal is split because a hex escape takes every hex digit after it: "\x07b" would be the
  // single character 0x7B.
  LocalAnsiWrite(
      "a\x07"
      "b");
  EXPECT_EQ(RowText(1, 1, 3), "ab ");
}

// Filling column 80 of row 24 scrolls at once, without waiting for another character: Z ends up on
// row 23, "top" leaves the window and the cursor waits at the start of an empty row 24.
TEST_F(LocalAnsiTest, LastCellScrollsTheWindowButNotTheStatusRow) {
  console::WriteCells("status", 1, 25, 0x1F);
  LocalAnsiWrite("\x1b[1;1Htop\x1b[24;80HZ");
  EXPECT_EQ(console::CellAt(80, 23).ch, 'Z');
  EXPECT_EQ(RowText(24), std::string(80, ' '));
  EXPECT_EQ(RowText(1, 1, 3), "   ");
  EXPECT_EQ(console::CursorColumn(), 1);
  EXPECT_EQ(console::CursorRow(), 24);
  EXPECT_EQ(RowText(25, 1, 6), "status");
}

}  // namespace
}  // namespace kavro::door
