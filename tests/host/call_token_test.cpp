// Call tokens: new ones are well formed and never repeat; only a token of
// the exact form counts, and only the same token matches.

#include "host/call_token.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kavro::test {
namespace {

using host::kCallTokenLength;
using host::NewCallToken;
using host::SameCallToken;
using host::WellFormedCallToken;

TEST(CallToken, NewTokensAreWellFormedAndDistinct) {
  std::set<std::string> seen;
  std::set<char> digits;
  for (int i = 0; i < 1000; ++i) {
    const std::string token = NewCallToken();
    EXPECT_TRUE(WellFormedCallToken(token)) << token;
    EXPECT_TRUE(seen.insert(token).second) << "repeated: " << token;
    digits.insert(token.begin(), token.end());
  }
  // Every hex digit turns up: the bytes are spread, not a counter or a constant.
  EXPECT_EQ(digits.size(), 16U);
}

TEST(CallToken, OnlyTheExactFormIsAToken) {
  const std::string good = NewCallToken();
  const std::string cases[] = {
      "",
      good.substr(1),
      good + "0",
      std::string(kCallTokenLength - 1, 'a') + "A",
      std::string(kCallTokenLength - 1, 'a') + "g",
      std::string(kCallTokenLength - 1, 'a') + " ",
      std::string(kCallTokenLength - 1, 'a') + '\0',
      std::string(kCallTokenLength - 1, 'a') + ".",
  };
  for (const std::string& text : cases) EXPECT_FALSE(WellFormedCallToken(text)) << "'" << text << "'";
  EXPECT_TRUE(WellFormedCallToken(std::string(kCallTokenLength, '0')));
}

TEST(CallToken, OnlyTheSameTokenMatches) {
  const std::string token = NewCallToken();
  std::string last_differs = token;
  last_differs.back() = last_differs.back() == '0' ? '1' : '0';
  std::string first_differs = token;
  first_differs.front() = first_differs.front() == '0' ? '1' : '0';
  EXPECT_TRUE(SameCallToken(token, std::string(token)));
  EXPECT_FALSE(SameCallToken(token, last_differs));
  EXPECT_FALSE(SameCallToken(token, first_differs));
  EXPECT_FALSE(SameCallToken(token, token.substr(0, 32)));
  EXPECT_FALSE(SameCallToken(token, ""));
  EXPECT_FALSE(SameCallToken("", ""));  // a call without a token matches nothing
}

}  // namespace
}  // namespace kavro::test
