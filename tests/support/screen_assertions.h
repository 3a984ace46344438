#pragma once
// GoogleTest assertions on a terminal emulator's screen.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/vterm_screen.h"

namespace kavro::test {

// For EXPECT_TRUE(ShowsConsole(screen, 24)): rows 1..rows show the console
// model, or the failure lists the differences.
inline ::testing::AssertionResult ShowsConsole(const VtermScreen& screen, int rows) {
  const std::string diff = DiffWithConsole(screen, rows);
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << diff;
}

}  // namespace kavro::test
