/*
 * Feeds chunks of input through a LineEndFolder and checks that the joined output has one CR for
 * each CR, LF, CR LF, CR NUL or CR LF NUL.
 */
#include "door/terminal/line_ends.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavro::terminal {
namespace {

using namespace std::string_literals;

TEST(LineEndFolder, EveryLineEndIsOneCrHoweverTheChunksAreCut) {
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    // The s suffix on the literals keeps a NUL byte, which would end a plain C string.
    std::string keys;
    // clang-format off
  } cases[] = {
      {"lone CR", {"a\rb"s}, "a\rb"s},
      {"CR LF", {"a\r\nb"s}, "a\rb"s},
      {"CR NUL", {"a\r\0b"s}, "a\rb"s},
      {"CR LF NUL", {"\r\n\0"s}, "\r"s},
      {"lone LF", {"\n"s}, "\r"s},
      {"LF CR is two", {"\n\r"s}, "\r\r"s},
      {"CR CR is two", {"\r\r\n"s}, "\r\r"s},
      {"LF LF is two", {"\n\n"s}, "\r\r"s},
      {"a NUL not after a CR is a key", {"\0x\n\0"s}, "\0x\r\0"s},
      {"CR | LF", {"A\r"s, "\nB"s}, "A\rB"s},
      {"CR | NUL", {"A\r"s, "\0B"s}, "A\rB"s},
      {"CR LF | NUL", {"\r\n"s, "\0"s}, "\r"s},
      {"CR | LF | NUL", {"\r"s, "\n"s, "\0"s}, "\r"s},
      {"CR | empty | LF", {"\r"s, ""s, "\n"s}, "\r"s},
      {"CR | key, then LF", {"\r"s, "x\n"s}, "\rx\r"s},
      {"LF | NUL stays a NUL", {"\n"s, "\0"s}, "\r\0"s},
  };
  // clang-format on
  for (const auto& c : cases) {
    // A new folder for each case, because it carries state from one Fold to the next: after "A\r",
    // the LF of "\nB" has to vanish to give "A\rB".
    LineEndFolder folder;
    std::string keys;
    for (const std::string& chunk : c.chunks) keys += folder.Fold(chunk);
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

}  // namespace
}  // namespace kavro::terminal
