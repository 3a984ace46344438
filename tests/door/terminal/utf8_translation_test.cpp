/*
 * Checks the translation between CP437 and UTF-8 in both directions. FromCp437 turns door output
 * into UTF-8 in a single call, while a KeyDecoder turns received UTF-8 into CP437 and keeps an
 * unfinished character between calls to Feed. The two are joined in a round trip over the 256 byte
 * values. Named cases then cover malformed and cut input, and seeded random bytes show that the
 * place of a cut does not change the keys.
 */
#include "door/terminal/utf8_translation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace kavro::terminal::utf8 {
namespace {

using namespace std::string_literals;

std::string AllBytes() {
  std::string bytes;
  // The counter is an int because an 8-bit one would wrap after 255 and the loop would not end.
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

TEST(Utf8CallerOutput, GlyphsBecomeUtf8AndEverythingBelow0x80StaysAsItIs) {
  EXPECT_EQ(FromCp437("\xDB\xB0\xC9\xCD\xBB"), "\u2588\u2591\u2554\u2550\u2557");
  EXPECT_EQ(FromCp437("\x82t\x82"), "\u00E9t\u00E9");
  // U+00A0 is C2 A0 in UTF-8.
  EXPECT_EQ(FromCp437("\xFF"), "\u00A0") << "0xFF, telnet's IAC, goes out as two bytes";
  // CP437 also has glyphs for 0x01, 0x10 and 0x7F, but here they must pass as control bytes.
  const std::string ascii_and_controls = "\x1b[2J\x1b[1;33m\x01\x10\x7f\b\r\n|07"s;
  EXPECT_EQ(FromCp437(ascii_and_controls), ascii_and_controls);
  EXPECT_EQ(FromCp437(""), "");
}

TEST(Utf8CallerOutput, EveryByteComesBackAsItselfThroughTheKeyDecoder) {
  // The decoder takes only well-formed UTF-8, so this also shows the output is.
  KeyDecoder decoder;
  // This also needs the upper 128 glyphs to be distinct: two bytes sharing a character could not
  // both come back.
  EXPECT_EQ(decoder.Feed(FromCp437(AllBytes())), AllBytes());
}

struct KeyCase {
  const char* name;
  std::vector<std::string> receives;  // one Feed each
  std::string keys;                   // all that came out
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class Utf8CallerKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(Utf8CallerKeys, BecomeCp437Bytes) {
  // One decoder takes all receives of a case, so C3 at the end of one and A9 at the start of the
  // next still make 0x82.
  KeyDecoder decoder;
  std::string keys;
  for (const std::string& r : GetParam().receives) keys += decoder.Feed(r);
  EXPECT_EQ(keys, GetParam().keys);
}

// Bad input costs only the bad bytes: in C3 C3 A9 the second lead drops the first and then forms
// 0x82 with A9. E2 98 BA is the glyph of 0x01 and gives nothing, since returning 0x01 would turn a
// typed symbol into a control key.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8CallerKeys,
    testing::Values(KeyCase{"ascii_keys_and_arrow_sequence", {"q\x1b[A\r"}, "q\x1b[A\r"},
                    KeyCase{"two_byte_character", {"\xC3\xA9"}, "\x82"}, KeyCase{"nbsp_is_0xff", {"\xC2\xA0"}, "\xFF"},
                    KeyCase{"two_bytes_cut_between_receives", {"x\xC3", "\xA9y"}, "x\x82y"},
                    KeyCase{"three_bytes_one_a_receive", {"\xE2", "\x96", "\x88"}, "\xDB"},
                    KeyCase{"no_cp437_form_dropped",
                            {"a\xE2\x82\xAC"
                             "b\xF0\x9F\x98\x80"
                             "c"},
                            "abc"},
                    KeyCase{"glyph_of_a_control_byte_is_not_that_control", {"\xE2\x98\xBA\xE2\x8C\x82"}, ""},
                    KeyCase{"lone_continuation_bytes_dropped",
                            {"A\x80\xBF"
                             "B"},
                            "AB"},
                    KeyCase{"bytes_never_in_utf8_dropped",
                            {"\xC0\xC1\xF5\xFF"
                             "z"},
                            "z"},
                    KeyCase{"overlong_forms_dropped", {"\xC0\xAF\xE0\x80\xAF\xF0\x80\x80\xAF"}, ""},
                    // Overlong forms of U+00C7, CP437's 0x80: a glyph, so not dropped by the lookup.
                    KeyCase{"overlong_forms_of_a_cp437_glyph_dropped",
                            {"\xE0\x83\x87"
                             "x"
                             "\xF0\x80\x83\x87"},
                            "x"},
                    KeyCase{"surrogate_dropped", {"\xED\xA0\x80"}, ""},
                    KeyCase{"above_u10ffff_dropped", {"\xF4\x90\x80\x80"}, ""},
                    KeyCase{"cut_short_by_ascii_keeps_the_ascii", {"\xE2\x96\x1b[B"}, "\x1b[B"},
                    KeyCase{"cut_short_by_a_new_lead", {"\xC3\xC3\xA9"}, "\x82"},
                    KeyCase{"cut_short_across_receives", {"\xE2\x96", "Q"}, "Q"}));

TEST(Utf8CallerKeysAnyBytes, CutsChangeNothingAndNoKeyIsEverHeldBack) {
  // The fixed seed repeats the same rounds on each run, so a reported round number can be
  // reproduced.
  std::mt19937 random(2048);
  for (int round = 0; round < 2000; ++round) {
    // Lengths run from 0 to 23, so empty input is covered too.
    std::string bytes(random() % 24, '\0');
    // Mostly bytes that UTF-8 is made of, so that characters do form.
    for (char& b : bytes) b = static_cast<char>(random() % 3 == 0 ? random() % 256 : 0x80 + random() % 0x78);
    KeyDecoder whole;
    const std::string once = whole.Feed(bytes);
    KeyDecoder cut;
    std::string pieces;
    for (std::size_t at = 0; at < bytes.size();) {
      // Pieces are 1 to 4 bytes, clamped to what is left, so the loop always advances and can cut
      // a character at each of its inner positions.
      const std::size_t n = std::min<std::size_t>(1 + random() % 4, bytes.size() - at);
      pieces += cut.Feed(bytes.substr(at, n));
      at += n;
    }
    ASSERT_EQ(pieces, once) << "round " << round;
    // Whatever came before, the next ASCII key comes out at once.
    ASSERT_EQ(cut.Feed("q"), "q") << "round " << round;
  }
}

}  // namespace
}  // namespace kavro::terminal::utf8
