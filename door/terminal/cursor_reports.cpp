/*
 * Recognises a cursor position report by its token's shape, parses its two numbers strictly, and
 * judges the caller's character set from how far apart the first two positions lie.
 */
#include "door/terminal/cursor_reports.h"

namespace kavro::terminal {
namespace {

constexpr int kLargestNumber = 9999;

// One of the two numbers: 1 to 9999, decimal digits only.
std::optional<int> ReportNumber(std::string_view text) {
  // The four-digit limit keeps n from overflowing.
  if (text.empty() || text.size() > 4) return std::nullopt;
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > kLargestNumber) return std::nullopt;
  return n;
}

}  // namespace

bool IsCursorReport(const EscapeToken& token) {
  return token.kind == EscapeTokenKind::kSequence && token.Introducer() == EscapeIntroducer::kCsi &&
         !token.Malformed() && token.Final() == 'R';
}

std::optional<CursorPosition> ParseCursorReport(const EscapeToken& token) {
  if (!IsCursorReport(token) || !token.Intermediates().empty()) return std::nullopt;
  const std::string_view params = token.Parameters();
  const std::size_t semicolon = params.find(';');
  if (semicolon == std::string_view::npos) return std::nullopt;
  // Only the first semicolon splits, so in "1;5;2" the column text is "5;2", which fails the digit
  // check.
  const std::optional<int> row = ReportNumber(params.substr(0, semicolon));
  const std::optional<int> column = ReportNumber(params.substr(semicolon + 1));
  if (!row || !column) return std::nullopt;
  return CursorPosition{*row, *column};
}

CallerCharset JudgeAnswers(const std::vector<CursorPosition>& reports) {
  // Columns on different rows cannot be compared. On one row, columns 1 and 2 mean UTF-8, 1 and 3
  // CP437.
  if (reports.size() < 2 || reports[0].row != reports[1].row) return CallerCharset::kCp437Unclear;
  const int moved = reports[1].column - reports[0].column;
  if (moved == 1) return CallerCharset::kUtf8;
  if (moved == 2) return CallerCharset::kCp437;
  return CallerCharset::kCp437Unclear;
}

}  // namespace kavro::terminal
