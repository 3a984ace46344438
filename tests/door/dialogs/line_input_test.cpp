/*
 * Feeds scripted keystrokes to DoorInputLine and checks both the text it returns and how the field
 * looked during the edit. Edit queues the whole script before the editor starts; each F1 in it
 * reaches the sysop-key hook, which stores a snapshot in seen_ and takes the key. The hook reads
 * screen row 1, so the prompt has to be on that row, and seen_ grows until a test clears it.
 */
#include "door/dialogs/line_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/output/output.h"
#include "door/platform/clock.h"
#include "door/run/door_records.h"
#include "door/terminal/console.h"
#include "tests/support/door_fixture.h"
#include "tests/support/local_keyboard.h"

namespace kavro::door {
namespace {

namespace console = terminal::console;

constexpr const char* kF1 = "\x1bOP";  // the test's "look now" key
constexpr const char* kLetters = "qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM";
constexpr int kStart = 7;  // the field starts after "Name: "

struct Seen {
  std::string field;  // the cells the field may use, and one beyond
  int cursor;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) { *os << '"' << s.field << "\" cursor " << s.cursor; }

// A local run with the sysop typing on a raw pty. Each F1 in the keys is
// taken by the sysop-key hook, which notes what the field shows right then.
class LineInputTest : public test::DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    // False hands the key on to the editor, true uses it up. Every scan code offered is noted
    // first, including those passed on.
    DoorState.OnSysopKey = [this](std::uint8_t scan) {
      offered_.push_back(scan);
      if (scan != 59) return false;
      seen_.push_back({RowText(1, kStart, width_ + 1), console::CursorColumn()});
      return true;
    };
  }

  // width_ is set before the editor runs because the hook sizes its snapshot from it. The keys
  // must end in Enter or Escape, or the editor would wait for more.
  std::string Edit(const std::string& keys, const std::string& default_text, const std::string& allowed, char mask,
                   int width, int max_length) {
    width_ = width;
    DoorWrite("Name: ");
    keyboard_.Type(keys);
    return DoorInputLine(default_text, allowed, mask, static_cast<std::uint8_t>(width),
                         static_cast<std::uint8_t>(max_length), 0x1F);
  }

  platform::ScopedVirtualClock clock_;
  test::LocalKeyboard keyboard_;
  int width_ = 0;
  std::vector<Seen> seen_;
  std::vector<std::uint8_t> offered_;
};

// With 11 letters in a 10-cell field the view drops a and shows b to k, while the cursor stays
// just past the field. Backspace brings a back into view.
TEST_F(LineInputTest, FieldScrollsToShowTheEndOfALongText) {
  const std::string got =
      Edit(std::string("abcdefghij") + kF1 + "k" + kF1 + "\b" + kF1 + "\r", "", kLetters, 0, 10, 20);
  EXPECT_EQ(got, "abcdefghij");
  EXPECT_EQ(seen_, (std::vector<Seen>{
                       {"abcdefghij ", kStart + 10}, {"bcdefghijk ", kStart + 10}, {"abcdefghij ", kStart + 10}}));
}

TEST_F(LineInputTest, FieldIsABarInItsAttributeThatIsPutBackAfter) {
  console::SetAttr(0x4E);
  EXPECT_EQ(Edit(std::string(kF1) + "ab\r", "", kLetters, 0, 5, 5), "ab");
  EXPECT_EQ(seen_, (std::vector<Seen>{{"      ", kStart}}));
  for (int column = kStart; column < kStart + 5; ++column) {
    EXPECT_EQ(console::CellAt(column, 1).attr, 0x1F) << "column " << column;
  }
  EXPECT_EQ(console::CellAt(kStart + 5, 1).attr, 0x07) << "the bar is field width long";
  EXPECT_EQ(console::Attr(), 0x4E);
  EXPECT_EQ(console::CursorRow(), 2);
  EXPECT_EQ(console::CursorColumn(), 1);
}

// After Ctrl-Y the two further backspaces meet an empty field and do nothing. Of the seven letters
// that follow, f and g are refused because the maximum is five.
TEST_F(LineInputTest, EditingKeys) {
  const std::string keys = std::string("a1b.") + kF1 + "\b" + kF1 + "\x19" + kF1 + "\b\b" + "abcdefg" + kF1 + "\r";
  EXPECT_EQ(Edit(keys, "", kLetters, 0, 10, 5), "abcde");
  EXPECT_EQ(seen_, (std::vector<Seen>{{"ab         ", kStart + 2},     // digits and dots ignored
                                      {"a          ", kStart + 1},     // backspace erases
                                      {"           ", kStart},         // Ctrl-Y empties
                                      {"abcde      ", kStart + 5}}));  // the maximum length holds
}

// Backspace on a Linux terminal sends DEL.
TEST_F(LineInputTest, DelFromTheSysopsConsoleIsBackspace) {
  EXPECT_EQ(Edit(std::string("Bob\x7f\x7f") + kF1 + "ill\r", "", kLetters, 0, 10, 10), "Bill");
  EXPECT_EQ(seen_, (std::vector<Seen>{{"B          ", kStart + 1}}));
}

TEST_F(LineInputTest, MaskShowsStarsAndEscapeGivesTheDefault) {
  EXPECT_EQ(Edit(std::string(kF1) + "ab" + kF1 + "\x1b", "SYSOP", kLetters, '*', 8, 8), "SYSOP");
  EXPECT_EQ(seen_, (std::vector<Seen>{{"*****    ", kStart + 5}, {"*******  ", kStart + 7}}));
}

// Seven letters in four cells show four stars, but the returned text is the real one, whole and
// unmasked.
TEST_F(LineInputTest, MaskedFieldStaysMaskedWhenItScrolls) {
  EXPECT_EQ(Edit(std::string(kF1) + "ab" + kF1 + "\r", "SYSOP", kLetters, '*', 4, 10), "SYSOPab");
  EXPECT_EQ(seen_, (std::vector<Seen>{{"**** ", kStart + 4}, {"**** ", kStart + 4}}));
}

TEST_F(LineInputTest, DefaultLongerThanTheMaximumIsCutFirst) {
  for (const char* end : {"\r", "\x1b"}) {
    seen_.clear();
    // The previous pass left the cursor on row 2, while the hook reads row 1.
    console::Reset();
    EXPECT_EQ(Edit(std::string(kF1) + "x" + kF1 + end, "ABCDEFGHIJ", kLetters, 0, 10, 4), "ABCD")
        << (end[0] == '\r' ? "Enter" : "Escape");
    EXPECT_EQ(seen_, (std::vector<Seen>{{"ABCD       ", kStart + 4}, {"ABCD       ", kStart + 4}}));
  }
}

// The editor does not know a key was extended: an arrow is its letter.
TEST_F(LineInputTest, ArrowKeysTypeTheirLetterWhenAllowed) {
  // Scan codes 72, 80 and 75 are H, P and K in ASCII. P is not in the allowed set, so the down
  // arrow adds nothing, yet the hook was still offered it.
  EXPECT_EQ(Edit("\x1b[A\x1b[B\x1b[D\r", "", "HK", 0, 10, 10), "HK");
  EXPECT_EQ(offered_, (std::vector<std::uint8_t>{72, 80, 75}));
}

}  // namespace
}  // namespace kavro::door
