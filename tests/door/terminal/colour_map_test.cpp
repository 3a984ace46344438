/*
 * Checks the mapping between PC colour numbers and ANSI colour digits in both directions.
 */
#include "door/terminal/colour_map.h"

#include <gtest/gtest.h>

namespace kavro::terminal {
namespace {

TEST(ColourMap, RedAndBlueCyanAndBrownSwapEitherWay) {
  const struct {
    int pc;
    char ansi;
  } cases[] = {{0, '0'}, {1, '4'}, {2, '2'}, {3, '6'}, {4, '1'}, {5, '5'}, {6, '3'}, {7, '7'}};
  for (const auto& c : cases) {
    EXPECT_EQ(AnsiColourDigit(c.pc), c.ansi) << c.pc;
    // Colours 1 and 9 both give '4', so the digit alone cannot carry the brightness.
    EXPECT_EQ(AnsiColourDigit(c.pc + 8), c.ansi) << "bright " << c.pc << " has the same digit";
    EXPECT_EQ(PcColour(c.ansi - '0'), c.pc) << c.ansi;
  }
}

}  // namespace
}  // namespace kavro::terminal
