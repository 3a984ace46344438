/*
 * Tests how a caller's character set is worked out from cursor reports. The filter accepts bytes
 * split at any point, takes out reports of the form ESC [ row ; column R and passes on the rest,
 * with Flush releasing what is still held. JudgeAnswers then compares the first two positions: one
 * column of movement means UTF-8, two mean code page 437.
 */
#include "door/terminal/cursor_reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavro::terminal {
namespace {

using namespace std::string_literals;

struct FilterCase {
  const char* name;
  std::vector<std::string> receives;  // one Feed each
  std::string passed;                 // all Feed and the final Flush gave on
  std::vector<CursorPosition> reports;
};

TEST(CursorReportFilter, TakesOutTheReportsAndPassesEverythingElseOnInOrder) {
  // Shaped like a report but over the length limit, so it is passed on, whereas the shorter one
  // with 99999 is dropped as malformed.
  const std::string huge = "\x1b[" + std::string(40, '9') + ";1R";
  // clang-format off
  const std::vector<FilterCase> cases = {
      {"two reports", {"\x1b[3;7R\x1b[3;8R"}, "", {{3, 7}, {3, 8}}},
      {"keys around them, an arrow among them", {"a\x1b[3;7Rb\x1b[D\x1b[3;8Rc"}, "ab\x1b[Dc", {{3, 7}, {3, 8}}},
      {"cut anywhere between receives", {"\x1b", "[", "12", ";", "40", "R"}, "", {{12, 40}}},
      {"a lone Escape, then a report", {"\x1b", "x\x1b[1;1R"}, "\x1bx", {{1, 1}}},
      {"malformed reports are dropped, not passed",
       {"\x1b[0;1R\x1b[;R\x1b[1R\x1b[1;R\x1b[99999;1R\x1b[1;2;3R"},
       "",
       {}},
      {"a report too long to be one goes on whole, for the key decoder to drop", {huge}, huge, {}},
      {"other sequences go on whole", {"\x1b[?1;2c\x1b[1;5A"}, "\x1b[?1;2c\x1b[1;5A", {}},
      {"a report cut short is handed on at the end", {"\x1b[12;"}, "\x1b[12;", {}},
      {"an Escape breaks a report off", {"\x1b[5\x1b[6;7R"}, "\x1b[5", {{6, 7}}},
  };
  // clang-format on
  for (const FilterCase& c : cases) {
    // Each case needs its own filter, since reports accumulate and an unfinished sequence is kept
    // between calls.
    CursorReportFilter filter;
    std::string passed;
    for (const std::string& r : c.receives) passed += filter.Feed(r);
    // Feed holds back a possible report, so "\x1b[12;" comes out here.
    passed += filter.Flush();
    EXPECT_EQ(passed, c.passed) << c.name;
    EXPECT_EQ(filter.reports(), c.reports) << c.name;
  }
}

// No movement, or three columns, gives no verdict.
TEST(CursorReportFilter, JudgesByHowFarTheCharacterMovedTheCursor) {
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
      {{{5, 10}, {5, 10}}, CallerCharset::kCp437Unclear},
      {{{5, 10}, {5, 13}}, CallerCharset::kCp437Unclear},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(JudgeAnswers(c.reports), c.verdict) << testing::PrintToString(c.reports.size());
}

}  // namespace
}  // namespace kavro::terminal
