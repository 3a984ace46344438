/*
 * Checks that converting and comparing text fold the ASCII letters alone, leaving high bytes and
 * the punctuation beside the letter ranges as they are.
 */
#include "door/terminal/ascii_case.h"

#include <gtest/gtest.h>

namespace kavro::terminal {
namespace {

TEST(AsciiCase, OnlyLettersOfAsciiChange) {
  // Code page 437 letters (0x84 is a-umlaut) are text, not ASCII: they stay.
  EXPECT_EQ(AsciiUpperCase("gr Fairy yes 9@[`{"), "GR FAIRY YES 9@[`{");
  EXPECT_EQ(AsciiUpperCase("\xe4\x84\xff"), "\xe4\x84\xff");
  EXPECT_EQ(AsciiUpper(std::uint8_t{'z'}), 'Z');
  EXPECT_EQ(AsciiUpper(std::uint8_t{0xE4}), 0xE4);
  EXPECT_EQ(AsciiLower('Q'), 'q');
  EXPECT_EQ(AsciiLower('@'), '@');
}

TEST(AsciiCase, CompareAndSearchIgnoringCase) {
  EXPECT_TRUE(EqualsNoCase("Hof.Ans", "HOF.ANS"));
  EXPECT_FALSE(EqualsNoCase("HOF.ANS", "HOF.AN"));
  // '[' (0x5B) and '{' (0x7B) differ by 0x20, just as 'A' and 'a' do, so a comparison that merely
  // ignored that bit would match them.
  EXPECT_FALSE(EqualsNoCase("[", "{")) << "only letters fold";
  EXPECT_TRUE(ContainsNoCaseAscii("en_US.UTF-8", "utf-8"));
  EXPECT_TRUE(ContainsNoCaseAscii("utf8", "UTF8"));
  EXPECT_FALSE(ContainsNoCaseAscii("C", "utf8"));
  // An empty needle counts as not found, unlike with std::string::find.
  EXPECT_FALSE(ContainsNoCaseAscii("anything", ""));
}

}  // namespace
}  // namespace kavro::terminal
