// How the door judges its question's two answers. Reading the answers out
// of what the caller sends is the input pipeline's (input_pipeline_test.cpp).

#include "door/terminal/cursor_reports.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace kavro::terminal {

void PrintTo(const CursorPosition& at, std::ostream* os) { *os << at.row << ";" << at.column; }

namespace {

TEST(CursorReports, JudgesByHowFarTheCharacterMovedTheCursorOnItsRow) {
  struct Case {
    std::vector<CursorPosition> reports;
    CallerCharset verdict;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {{{5, 10}, {5, 11}}, CallerCharset::kUtf8},
      {{{5, 10}, {5, 12}}, CallerCharset::kCp437},
      {{{5, 10}, {5, 11}, {9, 9}}, CallerCharset::kUtf8},  // the first two decide
      {{}, CallerCharset::kCp437Unclear},
      {{{5, 10}}, CallerCharset::kCp437Unclear},          // one answer is none
      {{{5, 80}, {6, 1}}, CallerCharset::kCp437Unclear},  // wrapped: tells nothing
      {{{5, 10}, {6, 11}}, CallerCharset::kCp437Unclear},  // another row: the columns tell nothing
      {{{5, 10}, {4, 12}}, CallerCharset::kCp437Unclear},
      {{{5, 10}, {5, 10}}, CallerCharset::kCp437Unclear},
      {{{5, 10}, {5, 13}}, CallerCharset::kCp437Unclear},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeAnswers(c.reports), c.verdict) << testing::PrintToString(c.reports);
  }
}

}  // namespace
}  // namespace kavro::terminal
