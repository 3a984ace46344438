// What the screen model keeps from libvterm: a table of streams and what
// passes, each also fed a byte at a time.

#include "host/escape_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace kavro::test {
namespace {

using host::EscapeGuard;

// Each row runs a byte stream through an EscapeGuard and compares everything that came out with
// the exact bytes expected, where \x18 (CAN) marks the spot at which a string or a broken escape
// was cut off. The helper joins 1 to n with semicolons, so 3 gives "1;2;3", to build sequences on
// either side of the sixteen-parameter limit. Every row runs twice, whole and in single bytes, and
// both runs must agree.
std::string Params(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += (i > 1 ? ";" : "") + std::to_string(i);
  return s;
}

TEST(EscapeGuard, PassesWhatDrawsAndDropsWhatLibvtermCannotTake) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: "\x1b7c" would
  // be one escape, not ESC followed by "7c". In the sub-parameter row, 38, 2 and 1 to 14 make
  // sixteen, so 15 to 17 are dropped and the final H still passes.
  const Case cases[] = {
      {"text and sequences as they came",
       "a\x1b[1;33mb\x1b[2J\x1b[?25l\x1b(0q\x1b"
       "7c",
       "a\x1b[1;33mb\x1b[2J\x1b[?25l\x1b(0q\x1b"
       "7c"},
      {"sixteen parameters pass", "\x1b[" + Params(16) + "m", "\x1b[" + Params(16) + "m"},
      {"past the sixteenth, dropped up to the final", "\x1b[" + Params(40) + "mx", "\x1b[" + Params(16) + "mx"},
      {"sub-parameters count too", "\x1b[38:2:1:2:3:4:5:6:7:8:9:10:11:12:13:14:15:16:17H",
       "\x1b[38:2:1:2:3:4:5:6:7:8:9:10:11:12:13:14H"},
      {"a fresh sequence counts from zero", "\x1b[" + Params(20) + "m\x1b[1;2H", "\x1b[" + Params(16) + "m\x1b[1;2H"},
      {"DCS to its ST", "a\x1bP$qm\x1b\\b", "a\x18\x1b\\b"},
      {"OSC to BEL",
       "a\x1b]0;title\x07"
       "b",
       "a\x18"
       "b"},
      {"OSC to ST", "a\x1b]2;t\x1b\\b", "a\x18\x1b\\b"},
      {"APC, PM and SOS", "\x1b_x\x1b\\\x1b^y\x1b\\\x1bXz\x1b\\q", "\x18\x1b\\\x18\x1b\\\x18\x1b\\q"},
      {"CAN ends a string", "\x1bPdata\x18text", "\x18text"},
      {"a string inside a sequence ends it", "\x1b[1\x1bPx\x18;;", "\x1b[1\x18;;"},
      {"ESC ESC is one escape", "\x1b\x1b[1m", "\x1b[1m"},
      {"a control after ESC cancels it", "\x1b\x01[" + Params(20) + "m", "\x18\x01[" + Params(20) + "m"},
      {"so does a byte past ASCII", "\x1b\xff[1m", "\x18\xff[1m"},
      {"intermediates pass, and an opening after them cancels", "\x1b(0q\x1b+P$qt\x07\x1b [1m",
       "\x1b(0q\x1b+\x18$qt\x07\x1b \x18"
       "1m"},
  };
  for (const Case& c : cases) {
    std::string whole;
    EscapeGuard guard;
    guard.Filter(c.in, whole);
    EXPECT_EQ(whole, c.out) << c.name;
    std::string bytewise;
    // A guard of its own, as the first may have been left inside an unfinished sequence.
    EscapeGuard split_guard;
    // Cuts the stream at every possible place, so the guard must remember its state between calls
    // and Filter must append to the output rather than replace it.
    for (const char byte : c.in) split_guard.Filter(std::string_view(&byte, 1), bytewise);
    EXPECT_EQ(bytewise, c.out) << c.name << ", a byte at a time";
  }
}

}  // namespace
}  // namespace kavro::test
