/*
 * Checks the string helpers by tables of input and expected output: colour codes turned into ANSI
 * or stripped, padding, case-blind search and base64 decoding. The ANSI conversion depends on the
 * console's current attribute, so its tests run on the door fixture, while the others need no
 * console. Strings with zero bytes are built with an explicit length.
 */
#include "door/screen/text_codes.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "door/screen/ansi.h"
#include "door/terminal/console.h"
#include "tests/support/door_fixture.h"

namespace kavro::door {
namespace {

namespace console = terminal::console;

class TextCodesTest : public test::DoorFixture {};

TEST_F(TextCodesTest, PipeToAnsi) {
  // Low digit F is bright white (1;37) and high digit 1 is blue (44).
  const std::string white_on_blue = "\x1b[1;37m\x1b[44m";
  const struct {
    std::string in;
    std::string out;
    // clang-format off
  } cases[] = {
      {"|1", "|1"},       // too short for a code
      {"A|1", "A|1"},     // one byte after the pipe
      {"|zzText", "|zzText"},
      {"|1fX", white_on_blue + "X"},
      {"|1FX", white_on_blue + "X"},
      {"|9F", white_on_blue},  // blink bit dropped
      {"||0F", "|\x1b[1;37m\x1b[40m"},
      {"|0|1F", "|0" + white_on_blue},  // the pipe among the two bytes starts its own code
      {"a|1Eb|07c", "a\x1b[1;33m\x1b[44mb\x1b[0;37m\x1b[40m\x1b[40mc"},
      {"no codes", "no codes"},
      {std::string("\0|\xff", 3), std::string("\0|\xff", 3)},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(PipeToAnsi(c.in), c.out) << c.in;
}

TEST_F(TextCodesTest, PipeCodeIsTheSameAsTextAttrOfItsValue) {
  console::SetAttr(0x35);  // the dark foreground restates this background
  // Green text is 32, the restated cyan 46 comes from the 3 in 0x35, and the new red 41 follows
  // it.
  EXPECT_EQ(PipeToAnsi("|42"), AnsiTextAttr(0x42));
  EXPECT_EQ(AnsiTextAttr(0x42), "\x1b[0;32m\x1b[46m\x1b[41m");
}

TEST(TextCodes, StripBacktickCodes) {
  // A backtick goes together with the byte after it; a lower-case r there takes one byte more, an
  // upper-case R does not. A code cut short by the end of the text is dropped as far as it goes.
  const struct {
    std::string in;
    std::string out;
    // clang-format off
  } cases[] = {
      {"`2Hello`0", "Hello"},
      {"`r1Text", "Text"},
      {"AB`", "AB"},
      {"`R1x", "1x"},
      {"ab`r", "ab"},
      {"ab`r1", "ab"},
      {"``x", "x"},
      {"plain", "plain"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(StripBacktickCodes(c.in), c.out) << c.in;
}

TEST(TextCodes, Padding) {
  EXPECT_EQ(PadLeft(' ', "57", 8), "      57");
  EXPECT_EQ(PadLeft('0', "123", 2), "123");
  EXPECT_EQ(PadRight('.', "ab", 5), "ab...");
  EXPECT_EQ(PadRight(' ', std::string(25, 'n'), 20), std::string(25, 'n'));
  EXPECT_EQ(PadRight('-', "", 3), "---");

  const struct {
    int length;
    int width;
    int before;
    int after;
  } centred[] = {{24, 79, 27, 28}, {19, 79, 30, 30}, {23, 80, 29, 28}, {0, 79, 39, 40}};
  // Width and length are halved separately, rounding down: 23 in 80 gives 40 - 11 = 29 before and
  // 28 after.
  for (const auto& c : centred) {
    const std::string text(c.length, 'x');
    EXPECT_EQ(PadCenter(text, c.width), std::string(c.before, ' ') + text + std::string(c.after, ' '))
        << c.length << " in " << c.width;
  }
  EXPECT_EQ(PadCenter(std::string(79, 'x'), 79), std::string(79, 'x'));
  EXPECT_EQ(PadCenter(std::string(90, 'x'), 79), std::string(90, 'x'));
}

TEST(TextCodes, ContainsNoCase) {
  std::setlocale(LC_ALL, "C");
  EXPECT_TRUE(ContainsNoCase("/bbs/node1/door32.sys", "DOOR32.SYS"));
  EXPECT_FALSE(ContainsNoCase("/bbs/node1/DORINFO1.DEF", "DOOR.SYS"));
  EXPECT_TRUE(ContainsNoCase("C:\\BBS\\Door.Sys", "door.sys"));
  // An empty needle counts as not found, unlike with std::string::find.
  EXPECT_FALSE(ContainsNoCase("anything", ""));
  EXPECT_FALSE(ContainsNoCase("", "a"));
}

TEST(TextCodes, DecodeBase64Text) {
  const struct {
    std::string in;
    std::string out;
    // clang-format off
  } cases[] = {
      {"", ""},
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TQ==", "M"},
      {"SGVs\r\nbG8s\nIHdv\r\ncmxk", "Hello, world"},  // split over lines
      {" T W F u ", "Man"},
      {"AP8Agw==", std::string("\x00\xff\x00\x83", 4)},
      {"+/+/", "\xfb\xff\xbf"},
      {"TWE=TWFu", "Ma"},  // padding ends the data
      {"TWFuT", "Man"},    // a lone sixth of a byte is dropped
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(DecodeBase64Text(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kavro::door
