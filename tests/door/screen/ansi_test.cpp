/*
 * Checks the strings that the ANSI builders return, byte for byte, for cursor moves, colours and
 * blink. The colour builders also read the console's current attribute, so a case is a pair of
 * that attribute and a call, and the attribute has to be set before the call is made. Colours go
 * in by PC number and come out by ANSI number, through AnsiColorMap.
 */
#include "door/screen/ansi.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "door/terminal/console.h"
#include "tests/support/door_fixture.h"

namespace kavro::door {
namespace {

namespace console = terminal::console;

class AnsiTest : public test::DoorFixture {};

struct BuilderCase {
  const char* name;
  std::uint8_t local_attr;  // what the colour builders restate from
  // Held as a call, not as a finished string, because the result depends on the attribute at the
  // moment it runs.
  std::function<std::string()> build;
  std::string expected;
};

// A dark foreground needs "0;" to drop bold, which also drops the background, so that is sent
// again from the current attribute. With 0x17 current, AnsiTextAttr(0x07) therefore gives 0;37,
// then 44 for the old blue, then 40 for the new black.
TEST_F(AnsiTest, BuildersProduceExactBytes) {
  // clang-format off
  const BuilderCase cases[] = {
      {"ClrScr", 0x07, [] { return AnsiClrScr(); }, "\x1b[2J\x1b[1;1f"},
      {"GotoXY row first", 0x07, [] { return AnsiGotoXY(7, 24); }, "\x1b[24;7f"},
      {"GotoXY large", 0x07, [] { return AnsiGotoXY(255, 100); }, "\x1b[100;255f"},
      {"CursorDown", 0x07, [] { return AnsiCursorDown(3); }, "\x1b[3B"},
      {"CursorLeft", 0x07, [] { return AnsiCursorLeft(12); }, "\x1b[12D"},
      {"CursorRight", 0x07, [] { return AnsiCursorRight(0); }, "\x1b[0C"},
      {"GotoColumn 30", 0x07, [] { return AnsiGotoColumn(30); }, "\x1b[255D\x1b[29C"},
      {"GotoColumn 2", 0x07, [] { return AnsiGotoColumn(2); }, "\x1b[255D\x1b[1C"},
      {"GotoColumn 1", 0x07, [] { return AnsiGotoColumn(1); }, "\x1b[255D"},
      {"GotoColumn 0", 0x07, [] { return AnsiGotoColumn(0); }, "\x1b[255D"},
      {"Background red", 0x07, [] { return AnsiBackground(4); }, "\x1b[41m"},
      {"Background mod 8", 0x07, [] { return AnsiBackground(14); }, "\x1b[43m"},
      {"Foreground bright adds bold only", 0x17, [] { return AnsiForeground(14); },
       "\x1b[1;33m"},
      {"Foreground dark restates background", 0x17, [] { return AnsiForeground(4); },
       "\x1b[0;31m\x1b[44m"},
      {"Foreground dark on black", 0x07, [] { return AnsiForeground(4); },
       "\x1b[0;31m\x1b[40m"},
      {"Foreground mod 16", 0x07, [] { return AnsiForeground(17); }, "\x1b[0;34m\x1b[40m"},
      {"Foreground ignores blink bit of LocalAttr", 0x97, [] { return AnsiForeground(2); },
       "\x1b[0;32m\x1b[44m"},
      {"TextAttr yellow on blue", 0x07, [] { return AnsiTextAttr(0x1E); },
       "\x1b[1;33m\x1b[44m"},
      {"TextAttr 7 over blue background", 0x17, [] { return AnsiTextAttr(0x07); },
       "\x1b[0;37m\x1b[44m\x1b[40m"},
      {"TextAttr drops blink", 0x07, [] { return AnsiTextAttr(0x9F); }, "\x1b[1;37m\x1b[44m"},
      {"Blink on", 0x17, [] { return AnsiBlink(true); }, "\x1b[5m"},
      {"Blink off restates LocalAttr", 0x1E, [] { return AnsiBlink(false); },
       "\x1b[0m\x1b[44m\x1b[1;33m"},
      {"Blink off, dark foreground", 0x34, [] { return AnsiBlink(false); },
       "\x1b[0m\x1b[46m\x1b[0;31m\x1b[46m"},
  };
  // clang-format on
  for (const BuilderCase& c : cases) {
    console::SetAttr(c.local_attr);
    EXPECT_EQ(c.build(), c.expected) << c.name;
  }
}

// One table serves both directions: PC red is 4 and ANSI red is 1, so 4 must map to 1 and 1 to 4.
TEST_F(AnsiTest, ColorMapIsItsOwnInverse) {
  for (std::uint8_t pc = 0; pc < 8; ++pc) EXPECT_EQ(AnsiColorMap[AnsiColorMap[pc]], pc);
}

}  // namespace
}  // namespace kavro::door
