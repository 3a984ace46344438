/*
 * Pins down the exact bytes the output calls send to the caller, and what the same calls leave on
 * the local console. A table covers the calls one by one from a chosen local attribute; the later
 * tests cover how the two sides relate when local echo is off, when the run has no socket output,
 * and when the text holds raw bytes. The link between the sides matters because colour calls take
 * the background they restate from the local console.
 */
#include "door/output/output.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "door/run/door_records.h"
#include "door/screen/local_ansi.h"
#include "door/terminal/console.h"
#include "tests/support/door_fixture.h"

namespace kavro::door {
namespace {

namespace console = terminal::console;

class DoorOutputTest : public test::DoorCallerFixture {};

struct SentCase {
  const char* name;
  // The attribute held locally before the call. It decides the bytes: a dark colour starts with a
  // 0 that also resets the background, so the background has to be sent again, as 40 from 0x07 or
  // 44 from 0x17.
  std::uint8_t local_attr;
  std::function<void()> run;
  std::string sent;
};

// Centring starts at half the free width, but not before column 1: 76 characters leave 4, so
// column 2 and one step right, while 77 and 78 both give column 1 and no step.
TEST_F(DoorOutputTest, CallerReceivesExactBytes) {
  const std::string twenty(20, 't');
  const std::string eighty(80, 'e');
  // clang-format off
  const SentCase cases[] = {
      {"plain text", 0x07, [] { DoorWrite("hello"); }, "hello"},
      {"empty text", 0x07, [] { DoorWrite(""); }, ""},
      {"line", 0x07, [] { DoorWriteLn("hi"); }, "hi\r\n"},
      {"empty line", 0x07, [] { DoorWriteLn(); }, "\r\n"},
      {"pipe codes", 0x07, [] { DoorWrite("|1EHi|zz"); }, "\x1b[1;33m\x1b[44mHi|zz"},
      {"backticks off", 0x07, [] { DoorWrite("a`2b`"); }, "a`2b`"},
      {"clear screen", 0x07, [] { DoorClrScr(); }, "\x1b[2J\x1b[1;1f"},
      {"goto", 0x07, [] { DoorGotoXY(7, 24); }, "\x1b[24;7f"},
      {"goto column", 0x07, [] { DoorGotoColumn(30); }, "\x1b[255D\x1b[29C"},
      {"cursor down", 0x07, [] { DoorCursorDown(2); }, "\x1b[2B"},
      {"cursor left", 0x07, [] { DoorCursorLeft(255); }, "\x1b[255D"},
      {"text attr", 0x07, [] { DoorTextAttr(0x1E); }, "\x1b[1;33m\x1b[44m"},
      {"bright colour", 0x17, [] { DoorTextColor(14); }, "\x1b[1;33m"},
      {"dark colour on black", 0x07, [] { DoorTextColor(4); }, "\x1b[0;31m\x1b[40m"},
      {"colour mod 16", 0x07, [] { DoorTextColor(30); }, "\x1b[1;33m"},
      {"background mod 8", 0x07, [] { DoorTextBackground(9); }, "\x1b[44m"},
      {"colour with blink", 0x07, [] { DoorTextColorBlink(4, true); },
       "\x1b[0;31m\x1b[40m\x1b[5m"},
      // The second half restates the colours the local screen holds after the first.
      {"colour without blink", 0x17, [] { DoorTextColorBlink(4, false); },
       "\x1b[0;31m\x1b[44m\x1b[0m\x1b[44m\x1b[0;31m\x1b[44m"},
      {"centred 20", 0x07, [&] { DoorWriteCentered(twenty); }, "\x1b[255D\x1b[29C" + twenty},
      {"centred 80", 0x07, [&] { DoorWriteCentered(eighty); }, "\x1b[255D" + eighty},
      {"centred 78", 0x07, [] { DoorWriteCentered(std::string(78, 'x')); },
       "\x1b[255D" + std::string(78, 'x')},
      {"centred 77", 0x07, [] { DoorWriteCentered(std::string(77, 'x')); },
       "\x1b[255D" + std::string(77, 'x')},
      {"centred 76", 0x07, [] { DoorWriteCentered(std::string(76, 'x')); },
       "\x1b[255D\x1b[1C" + std::string(76, 'x')},
      // Pipe codes are measured with their three characters.
      {"centred with pipe code", 0x07, [] { DoorWriteCentered("|0F" + std::string(17, 'p')); },
       "\x1b[255D\x1b[29C\x1b[1;37m\x1b[40m" + std::string(17, 'p')},
  };
  // clang-format on
  for (const SentCase& c : cases) {
    console::Reset();
    LocalAnsiReset();
    // Set after the resets, which would otherwise undo it, and directly on the console, so that it
    // adds nothing to the caller's bytes.
    console::SetAttr(c.local_attr);
    c.run();
    EXPECT_EQ(caller_->Received(), c.sent) << c.name;
  }
}

// The call takes column then row, but the sequence carries row then column, hence "3;5" for (5,
// 3). In |4F the first digit is the background and the second the text colour, as in the attribute
// 0x4F.
TEST_F(DoorOutputTest, LocalScreenGetsTheSameStream) {
  DoorGotoXY(5, 3);
  DoorTextAttr(0x1E);
  DoorWrite("X|4FY");
  EXPECT_EQ(console::CellAt(5, 3), (console::Cell{'X', 0x1E}));
  EXPECT_EQ(console::CellAt(6, 3), (console::Cell{'Y', 0x4F}));
  EXPECT_EQ(LocalAttr(), 0x4F);
  EXPECT_EQ(caller_->Received(), "\x1b[3;5f\x1b[1;33m\x1b[44mX\x1b[1;37m\x1b[41mY");
}

// With echo off the local attribute stays at 0x17 although the caller was sent background 2 (42).
// The dark colour that follows therefore restates 44, the local background, and not 42.
TEST_F(DoorOutputTest, WithoutLocalEchoColoursRestateTheLastBackgroundSeenLocally) {
  DoorTextBackground(1);
  DoorState.LocalEcho = false;
  DoorTextBackground(2);
  DoorWrite("\x1b[1;1fZ");
  EXPECT_EQ(console::CellAt(1, 1).ch, ' ');
  EXPECT_EQ(LocalAttr(), 0x17);
  DoorTextColor(4);
  EXPECT_EQ(caller_->Received(), "\x1b[44m\x1b[42m\x1b[1;1fZ\x1b[0;31m\x1b[44m");
}

TEST_F(DoorOutputTest, NothingReachesTheSocketInALocalOrCommDisabledRun) {
  // Each pass sets only one of the two conditions, so either alone must keep the socket silent
  // while the local console still draws.
  for (const bool local : {true, false}) {
    console::Reset();
    DoorDropInfo.CommType = local ? 0 : 2;
    DoorState.CommDisabled = !local;
    DoorWrite("abc");
    DoorClrScr();
    DoorWrite("local");
    EXPECT_EQ(caller_->Received(), "") << (local ? "local run" : "CommDisabled");
    EXPECT_EQ(console::CellAt(1, 1).ch, 'l');
    EXPECT_EQ(console::CursorColumn(), 6);
  }
}

TEST_F(DoorOutputTest, BinaryBytesReachBothSides) {
  // The length is passed explicitly because the zero byte would otherwise end the string after one
  // character.
  DoorWrite(std::string("\xDB\x00\xFF", 3));
  EXPECT_EQ(console::CellAt(1, 1).ch, 0xDB);
  EXPECT_EQ(console::CellAt(2, 1).ch, 0x00);
  EXPECT_EQ(console::CellAt(3, 1).ch, 0xFF);
  EXPECT_EQ(caller_->Received(), std::string("\xDB\x00\xFF\xFF", 4));  // telnet doubles 0xFF
}

}  // namespace
}  // namespace kavro::door
