/*
 * Runs received telnet bytes through TelnetFilterFeed and checks that only the caller's data comes
 * out. The parse position lives in the TelnetFilter handed to each call, so the receives of one
 * connection must go through the same filter in order. The table cases end outside a command, and
 * the last test stops inside a subnegotiation to look at the pending state.
 */
#include "door/transport/telnet_filter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "tests/support/case_printer.h"

namespace kavro::door {
namespace {

using kavro::test::PrintTo;

struct FilterCase {
  const char* name;
  std::vector<std::string> receives;  // fed one after another to the same filter
  // Data from all receives joined; where a cut falls must not show in it.
  std::string data;
};

using namespace std::string_literals;

// clang-format off
const FilterCase kCases[] = {
    {"plain bytes pass", {"hello\r"s}, "hello\r"s},
    {"answers to our announcements vanish", {"\xFF\xFD\x00\xFF\xFD\x01"s}, ""s},
    {"every option verb takes one option byte", {"a\xFF\xFB\x01" "b\xFF\xFC\x03" "c\xFF\xFD\x18" "d\xFF\xFE\x1F" "e"s}, "abcde"s},
    {"option byte may be FF", {"\xFF\xFD\xFFz"s}, "z"s},
    {"IAC IAC is one data byte", {"a\xFF\xFF" "b"s}, "a\xFF" "b"s},
    {"two-byte commands vanish", {"\xFF\xF1x\xFF\xF6y\xFF\xF9z"s}, "xyz"s},
    {"subnegotiation vanishes", {"\xFF\xFA\x18\x00" "ANSI\xFF\xF0q"s}, "q"s},
    {"IAC IAC inside a subnegotiation does not end it", {"\xFF\xFA\x01\xFF\xFF\xF0\xFF\xF0z"s}, "z"s},
    {"split after IAC", {"a\xFF"s, "\xFD\x01" "b"s}, "ab"s},
    {"split before the option byte", {"a\xFF\xFD"s, "\x01" "b"s}, "ab"s},
    {"IAC IAC split", {"\xFF"s, "\xFF"s}, "\xFF"s},
    {"subnegotiation over three receives",
     {"\xFF\xFA\x1F\x00"s, "\x50\x00\x19\xFF"s, "\xF0k"s}, "k"s},
    {"data between commands kept in order", {"1\xFF\xFB\x00" "2"s, "\xFF\xFF" "3"s}, "12\xFF" "3"s},
};
// clang-format on

class TelnetFilterTest : public testing::TestWithParam<FilterCase> {};

TEST_P(TelnetFilterTest, KeepsOnlyData) {
  TelnetFilter filter;
  std::string data;
  // For "split after IAC" the first call adds "a" and holds the FF; the second takes FD 01 as the
  // rest of the command and adds "b".
  for (const std::string& r : GetParam().receives) data += TelnetFilterFeed(filter, r);
  EXPECT_EQ(data, GetParam().data);
  EXPECT_EQ(filter.state, TelnetState::Data) << "every case ends on a complete command";
}

// GoogleTest does not accept spaces in test names, so "IAC IAC split" becomes "IAC_IAC_split".
// Case names must still differ after this replacement.
INSTANTIATE_TEST_SUITE_P(Cases, TelnetFilterTest, testing::ValuesIn(kCases), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

TEST(TelnetFilter, CommandCutOffStaysPendingUntilFinished) {
  TelnetFilter filter;
  EXPECT_EQ(TelnetFilterFeed(filter, "x\xFF\xFA\x18"), "x");
  EXPECT_EQ(filter.state, TelnetState::Sub);
  EXPECT_EQ(TelnetFilterFeed(filter, "still inside"), "");
  // FF F0 closes the subnegotiation. The literal is split because the "a" and "f" of "after" are
  // hex digits and would extend the \xF0 escape.
  EXPECT_EQ(TelnetFilterFeed(filter,
                             "\xFF\xF0"
                             "after"),
            "after");
}

}  // namespace
}  // namespace kavro::door
