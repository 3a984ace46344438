/*
 * Writes text holding backtick codes through the door's output and checks what comes of it on both
 * sides: the bytes the caller receives, and the cells, cursor and attribute of the local console.
 * The fixture switches the codes on before each test, since they are off by default. Table cases
 * go through SentBy, which starts each one from the same screen, while tests that need a cursor
 * position reset and place it themselves. Time runs on a virtual clock, so pauses can be measured
 * exactly.
 */
#include "door/output/backtick.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "door/input/keys.h"
#include "door/output/output.h"
#include "door/platform/clock.h"
#include "door/platform/keyboard.h"
#include "door/run/door_records.h"
#include "door/screen/local_ansi.h"
#include "door/terminal/console.h"
#include "tests/support/door_fixture.h"

namespace kavro::door {
namespace {

namespace console = terminal::console;

class BacktickTest : public test::DoorCallerFixture {
 protected:
  void SetUp() override {
    DoorCallerFixture::SetUp();
    DoorState.BacktickCodes = true;
  }

  // What the caller receives for one action, from a fresh screen in 0x07.
  std::string SentBy(const std::function<void()>& action) {
    // Both resets come first because colour operations restate colours held locally, so what one
    // case leaves behind would change the bytes of the next.
    console::Reset();
    LocalAnsiReset();
    action();
    return caller_->Received();
  }

  platform::ScopedVirtualClock clock_;
};

// The expected bytes are not spelled out here: each code must send what the direct call sends from
// the same starting screen, and leave the same local attribute.
TEST_F(BacktickTest, CodesDoWhatTheirOperationsDo) {
  const struct {
    const char* text;
    std::function<void()> same_as;
    // clang-format off
  } cases[] = {
      {"`1", [] { DoorTextColorBlink(1, false); }},
      {"`5", [] { DoorTextColorBlink(5, false); }},
      {"`9", [] { DoorTextColorBlink(9, false); }},
      {"`0", [] { DoorTextColorBlink(10, false); }},
      {"`!", [] { DoorTextColorBlink(11, false); }},
      {"`@", [] { DoorTextColorBlink(12, false); }},
      {"`#", [] { DoorTextColorBlink(13, false); }},
      {"`$", [] { DoorTextColorBlink(14, false); }},
      {"`%", [] { DoorTextColorBlink(15, false); }},
      {"`*", [] { DoorTextColorBlink(0, false); }},
      {"`b", [] { DoorTextColorBlink(4, true); }},
      {"`y", [] { DoorTextColorBlink(14, true); }},
      {"`r5", [] { DoorTextBackground(5); }},
      {"`c", [] { DoorTextAttr(7); DoorClrScr(); DoorWrite("\r\n\r\n"); }},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The attribute must be saved before the second SentBy, which resets the screen.
    const std::string expected = SentBy(c.same_as);
    const std::uint8_t expected_attr = LocalAttr();
    EXPECT_EQ(SentBy([&] { DoorWrite(c.text); }), expected) << c.text;
    EXPECT_EQ(LocalAttr(), expected_attr) << c.text;
  }
}

// Malformed codes vanish with whatever they consumed: "`r9x" loses the 9 as a refused background
// and leaves "x", while "`R1" loses only the unknown letter and keeps "1".
TEST_F(BacktickTest, TextsWithCodesSendExactBytes) {
  const struct {
    std::string text;
    std::string sent;
    // clang-format off
  } cases[] = {
      {"`$", "\x1b[1;33m\x1b[0m\x1b[40m\x1b[1;33m"},
      {"`b", "\x1b[0;31m\x1b[40m\x1b[5m"},
      {"`c", "\x1b[0;37m\x1b[40m\x1b[40m\x1b[2J\x1b[1;1f\r\n\r\n"},
      {"a`xb`\\c`d", "a b\r\nc\b"},
      {"abc`", "abc"},
      {"`", "`"},  // one backtick alone is plain text
      {"`Z", ""},
      {"`A`1", "\x1b[0;34m\x1b[40m\x1b[0m\x1b[40m\x1b[0;34m\x1b[40m"},  // codes are case-sensitive
      {"`r9x", "x"},
      {"`R1", "1"},
      {"`r3", "\x1b[46m"},
      {"ab`r", "ab"},
      {"``x", "x"},
      {"|1E`xA", "\x1b[1;33m\x1b[44m A"},  // pipe codes expand first
      {"`x|1E", " \x1b[1;33m\x1b[44m"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(SentBy([&] { DoorWrite(c.text); }), c.sent) << c.text;
}

TEST_F(BacktickTest, OffByDefault) {
  DoorState.BacktickCodes = false;
  EXPECT_EQ(SentBy([] { DoorWrite("`2`cx`|"); }), "`2`cx`|");
}

TEST_F(BacktickTest, PausesGoThroughTheClock) {
  const platform::Millis start = platform::NowMs();
  EXPECT_EQ(SentBy([] { DoorWrite("a`lb`wc"); }), "abc");
  EXPECT_EQ(platform::NowMs() - start, 600);
}

// Nine frames are drawn, each followed by a backspace, so 900 ms makes 100 ms a frame on average;
// a blank and a last backspace then clear the cell.
TEST_F(BacktickTest, SpinnerTurnsForNineTenthsOfASecondAndLeavesTheCellBlank) {
  console::Reset();
  LocalAnsiReset();
  console::GotoXY(10, 4);
  const platform::Millis start = platform::NowMs();
  DoorWrite("`|");
  EXPECT_EQ(platform::NowMs() - start, 900);
  EXPECT_EQ(caller_->Received(), "|\b\\\b-\b/\b|\b\\\b-\b/\b|\b \b");
  EXPECT_EQ(console::CellAt(10, 4).ch, ' ');
  EXPECT_EQ(console::CursorColumn(), 10);
  EXPECT_EQ(console::CursorRow(), 4);
}

// Twenty visible characters start at column 30, reached by 29 steps right from column 1. Counting
// the two characters of the code would give 28 steps.
TEST_F(BacktickTest, CentringMeasuresWithoutTheCodes) {
  DoorWriteCentered("`2" + std::string(20, 'x'));
  const std::string sent = caller_->Received();
  const std::string column_30 = "\x1b[255D\x1b[29C";
  EXPECT_EQ(sent.substr(0, column_30.size()), column_30);
  EXPECT_EQ(sent.substr(sent.size() - 20), std::string(20, 'x'));
}

TEST_F(BacktickTest, MorePromptWaitsForOneKeyAndBlanksItself) {
  // Keep the test's own standard input out of the key wait.
  int quiet[2];
  // Nothing is written to this pipe, and its write end stays open until the test is over: closed
  // earlier, the read end would report end of file and count as readable.
  ASSERT_EQ(pipe(quiet), 0);
  platform::keyboard::UseDescriptorForTests(quiet[0]);

  console::Reset();
  LocalAnsiReset();
  console::GotoXY(5, 3);
  caller_->Send("q!");
  DoorWrite("`k");

  const std::string sent = caller_->Received();
  // The prompt is eight columns wide: eight steps back, eight blanks over it, and eight steps back
  // to where it began, column 5.
  const std::string blanking = "\b\b\b\b\b\b\b\b        \b\b\b\b\b\b\b\b";
  ASSERT_GE(sent.size(), blanking.size());
  EXPECT_EQ(sent.substr(sent.size() - blanking.size()), blanking);
  EXPECT_NE(sent.find("\x1b[40m  "), std::string::npos);
  EXPECT_NE(sent.find("MORE"), std::string::npos);
  EXPECT_EQ(console::CursorColumn(), 5);
  EXPECT_EQ(console::CursorRow(), 3);
  for (int column = 5; column < 13; ++column) EXPECT_EQ(console::CellAt(column, 3).ch, ' ');
  EXPECT_EQ(LocalAttr(), 0x02);  // green on black stays
  EXPECT_EQ(DoorState.LastKey, 'q');
  EXPECT_EQ(DoorReadKey(), '!');  // exactly one key was taken

  close(quiet[1]);
  close(quiet[0]);
}

}  // namespace
}  // namespace kavro::door
