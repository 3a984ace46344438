/*
 * Checks that decimal text is parsed as a signed 32-bit value only when all of it is valid and in
 * range, and that 64-bit results are clamped to that range.
 */
#include "door/terminal/decimal.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace kavro::terminal {
namespace {

TEST(Decimal, ParsesTheWholeTextOrNothing) {
  // The negative side reaches one further: 2147483648 is refused while -2147483648 is accepted.
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  const struct {
    std::string text;
    std::optional<std::int32_t> value;
    // clang-format off
  } cases[] = {
      {"0", 0},
      {"312", 312},
      {"+7", 7},
      {"-7", -7},
      {"007", 7},
      {"2147483647", kMax},
      {"-2147483648", kMin},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999999", std::nullopt},  // would wrap a 64-bit sum
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5x", std::nullopt},
      {"0x10", std::nullopt},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << '"' << c.text << '"';
}

TEST(Decimal, ClampKeepsDerivedValuesIn32Bits) {
  // The operand is widened before the multiplication, because 2147483647 * 60 would overflow in 32
  // bits before the clamp could see it.
  EXPECT_EQ(ClampToInt32(std::int64_t{2147483647} * 60), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(ClampToInt32(std::int64_t{-2147483648} - 1), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(ClampToInt32(-42), -42);
}

}  // namespace
}  // namespace kavro::terminal
