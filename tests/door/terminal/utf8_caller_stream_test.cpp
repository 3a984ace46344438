#include "door/terminal/utf8_caller_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace kavro::terminal::utf8 {
namespace {

using namespace std::string_literals;

// A PC's colours: light grey on black.
const std::string kPcColours = "\x1b[0;37;40m";

// Everything after the colours the first bytes begin with.
std::string AfterStart(const std::string& out) {
  EXPECT_EQ(out.substr(0, kPcColours.size()), kPcColours) << "the first thing sent sets the colours";
  return out.substr(std::min(out.size(), kPcColours.size()));
}

TEST(Utf8CallerStream, ControlRangeGlyphsGoAsTheirCharactersAndTheActingBytesAsThemselves) {
  struct Case {
    std::string in, out;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"\x0F", "\u263C"},  // the spawn animation's sun
      {"\x01\x02\x03\x1F", "\u263A\u263B\u2665\u25BC"},
      {"\x09\x0B\x0C\x0E\x1A", "\u25CB\u2642\u2640\u266B\u2192"},  // TAB, VT, FF, SO, SUB are glyphs too
      {"\x7F", "\u2302"},
      {"\x07\x08\r\n"s, "\x07\x08\r\n"s},  // BEL, BS, CR, LF act
      {"\x00"s, "\x00"s},
      {"\xDB\xC9\xFF", "\u2588\u2554\u00A0"},  // no 0xFF ever: telnet's IAC
      {"plain |07 text", "plain |07 text"},
  };
  // clang-format on
  for (const Case& c : cases) {
    CallerStream stream;
    EXPECT_EQ(AfterStart(stream.Translate(c.in)), c.out) << testing::PrintToString(c.in);
  }
}

TEST(Utf8CallerStream, EveryResetAlsoSetsLightGreyOnBlack) {
  struct Case {
    std::string in, out;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"\x1b[0m", "\x1b[0;37;40m"},
      {"\x1b[m", "\x1b[0;37;40m"},
      {"\x1b[0;1;44m", "\x1b[0;37;40;1;44m"},  // a piece that sets only a background
      {"\x1b[1;0;33m", "\x1b[1;0;37;40;33m"},
      {"\x1b[;5m", "\x1b[0;37;40;5m"},  // an empty parameter is a reset
      {"\x1b[00m", "\x1b[0;37;40m"},
      {"\x1b[1;33m\x1b[44m", "\x1b[1;33m\x1b[44m"},            // no reset: as it is
      {"\x1b[38;5;0m", "\x1b[38;5;0m"},                        // a colour's argument is no reset
      {"\x1b[38;2;0;0;0m", "\x1b[38;2;0;0;0m"},                // nor are the three of a true colour
      {"\x1b[48;2;9;0;0;0m", "\x1b[48;2;9;0;0;0;37;40m"},      // ... and what follows them may be one
      {"\x1b[38;5;7;0m", "\x1b[38;5;7;0;37;40m"},
      {"\x1b[2J\x1b[1;1f\x1b[0K", "\x1b[2J\x1b[1;1f\x1b[0K"},  // 0 in other sequences stays
      {"\x1b[?25l", "\x1b[?25l"},
      {"\x1b"
       "7\x1b"
       "8",
       "\x1b"
       "7\x1b"
       "8"},
  };
  // clang-format on
  for (const Case& c : cases) {
    CallerStream stream;
    EXPECT_EQ(AfterStart(stream.Translate(c.in)), c.out) << testing::PrintToString(c.in);
  }
}

TEST(Utf8CallerStream, ASequenceCutBetweenWritesIsPutTogetherAndTheStartIsSentOnce) {
  CallerStream stream;
  EXPECT_EQ(stream.Translate("A\x1b[0;"), kPcColours + "A");
  EXPECT_EQ(stream.Translate("44mB\x1b"), "\x1b[0;37;40;44mB");
  EXPECT_EQ(stream.Translate("[m\x0F"), "\x1b[0;37;40m\u263C");
  EXPECT_EQ(stream.Translate(""), "");
}

// Past the longest sequence the door sends, the bytes go out as they come:
// the stream holds nothing more, whatever it is given.
TEST(Utf8CallerStream, ASequenceLongerThanAnyTheDoorSendsIsNotHeld) {
  CallerStream stream;
  const std::string endless = "\x1b[" + std::string(200, '1');
  EXPECT_EQ(AfterStart(stream.Translate(endless)), endless) << "every byte out at once";
  EXPECT_EQ(stream.Translate(std::string(5000, '2')), std::string(5000, '2'));
  EXPECT_EQ(stream.Translate("m\x0F"), "m\u263C") << "its end as it is, the glyph after it a glyph";
  // Within the limit, held until its end.
  const std::string longest = "\x1b[" + std::string(61, '1') + "m";
  EXPECT_EQ(stream.Translate(longest.substr(0, 40)), "");
  EXPECT_EQ(stream.Translate(longest.substr(40)), longest);
}

TEST(Utf8CallerStream, ABrokenSequenceGoesOutAsItCameAndItsGlyphsAsGlyphs) {
  CallerStream stream;
  EXPECT_EQ(AfterStart(stream.Translate("x")), "x");
  // clang-format off
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\x1b[1\xDBm", "\x1b[1\u2588m"},         // a CP437 character cuts it off
      {"\x1b[\x0F" "1m", "\u263C\x1b[1m"},      // a control-range glyph inside: a glyph, the sequence goes on
      {"\x1b[5\x1b[0m", "\x1b[5\x1b[0;37;40m"},  // an ESC begins the next
      {"\x1b\x01", "\x1b\u263A"},
      {"\x1b(B\x1b" "7", "\x1b(B\x1b" "7"},
  };
  // clang-format on
  for (const auto& [in, out] : cases) EXPECT_EQ(stream.Translate(in), out) << testing::PrintToString(in);
}

}  // namespace
}  // namespace kavro::terminal::utf8
