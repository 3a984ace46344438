/*
 * Checks that a RestoredColours stream passes its input through unchanged, except that a cursor
 * restore gains a colour sequence when the colours it follows differ from those at the save. The
 * first test gives each case its own stream and compares exact bytes. The second splits one string
 * at each position and expects the two outputs joined to equal a single Pass, so the stream has to
 * keep its state between calls.
 */
#include "door/terminal/restored_colours.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavro::terminal {
namespace {

TEST(RestoredColours, ARestoreIsFollowedByTheColoursOnlyWhenTheSaveHadOthers) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  // An added sequence starts with 0 and need not keep the order received: 5;1;7;31;47 comes back
  // as 0;1;5;7;31;47. In the offs case 22 ends 1 and 2, 25 ends 5 and 6, so 0;4;32 is left.
  const std::vector<Case> cases = {
      {"saved before the colours (the first 2 face)", "\x1b[0m\x1b[s\x1b[1;44mA\r\n\x1b[u\x1b[BB",
       "\x1b[0m\x1b[s\x1b[1;44mA\r\n\x1b[u\x1b[0;1;44m\x1b[BB"},
      {"saved after them", "\x1b[1;44m\x1b[sA\r\n\x1b[u\x1b[BB", "\x1b[1;44m\x1b[sA\r\n\x1b[u\x1b[BB"},
      {"put back before the restore", "\x1b[s\x1b[1;44mA\x1b[0m\x1b[u", "\x1b[s\x1b[1;44mA\x1b[0m\x1b[u"},
      {"no save: a modern terminal's own colours", "\x1b[33m\x1b[u", "\x1b[33m\x1b[u\x1b[0;33m"},
      {"every part restated", "\x1b[s\x1b[5;1;7;31;47m\x1b[u", "\x1b[s\x1b[5;1;7;31;47m\x1b[u\x1b[0;1;5;7;31;47m"},
      {"bright colours and defaults", "\x1b[s\x1b[95;104m\x1b[39m\x1b[u",
       "\x1b[s\x1b[95;104m\x1b[39m\x1b[u\x1b[0;104m"},
      {"offs end what they name", "\x1b[s\x1b[1;2;5;6;4;32m\x1b[22;25m\x1b[u",
       "\x1b[s\x1b[1;2;5;6;4;32m\x1b[22;25m\x1b[u\x1b[0;4;32m"},
      {"an empty parameter resets", "\x1b[1;44m\x1b[s\x1b[;33m\x1b[u", "\x1b[1;44m\x1b[s\x1b[;33m\x1b[u\x1b[0;33m"},
      // A colour this stream does not follow is never guessed at.
      {"an extended colour", "\x1b[s\x1b[38;5;208m\x1b[u", "\x1b[s\x1b[38;5;208m\x1b[u"},
      {"followed again after a reset", "\x1b[s\x1b[38;5;208m\x1b[0;34m\x1b[u",
       "\x1b[s\x1b[38;5;208m\x1b[0;34m\x1b[u\x1b[0;34m"},
      {"saved while not followed", "\x1b[38;5;208m\x1b[s\x1b[0;34m\x1b[u",
       "\x1b[38;5;208m\x1b[s\x1b[0;34m\x1b[u\x1b[0;34m"},
      // Only the bare pair: with parameters s and u are other sequences.
      {"s and u with parameters", "\x1b[1;80s\x1b[31m\x1b[2u", "\x1b[1;80s\x1b[31m\x1b[2u"},
      {"a private s", "\x1b[?1s\x1b[31m\x1b[?1u", "\x1b[?1s\x1b[31m\x1b[?1u"},
  };
  for (const Case& c : cases) {
    RestoredColours stream;
    EXPECT_EQ(stream.Pass(c.in), c.out) << c.name;
  }
}

TEST(RestoredColours, SequencesCutBetweenWritesAreFollowedAndNoByteIsLost) {
  const std::string in = "plain\x1b[s\x1b[1;44m\xfa\xdb\r\n\x1b[u\x1b[B\xdc";
  RestoredColours whole;
  const std::string expected = whole.Pass(in);
  // If nothing were inserted here, a stream that merely copied its input would pass every cut
  // below.
  ASSERT_NE(expected, in) << "the restore is followed by the colours";
  // The cuts at 0 and in.size() make one of the two writes empty.
  for (std::size_t cut = 0; cut <= in.size(); ++cut) {
    RestoredColours stream;
    std::string out = stream.Pass(in.substr(0, cut));
    out += stream.Pass(in.substr(cut));
    EXPECT_EQ(out, expected) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace kavro::terminal
