#include "door/terminal/cursor_reports.h"

namespace kavro::terminal {
namespace {

// ESC [ 9999 ; 9999 R, and a byte to spare.
constexpr std::size_t kLongestReport = 13;
constexpr int kLargestNumber = 9999;

// "row;column" of a report, both 1 or more.
bool ParseReport(std::string_view params, CursorPosition& at) {
  const std::size_t semicolon = params.find(';');
  if (semicolon == std::string_view::npos) return false;
  int* parts[] = {&at.row, &at.column};
  const std::string_view texts[] = {params.substr(0, semicolon), params.substr(semicolon + 1)};
  for (int k = 0; k < 2; ++k) {
    if (texts[k].empty() || texts[k].size() > 4) return false;
    int n = 0;
    for (const char c : texts[k]) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
    if (n < 1 || n > kLargestNumber) return false;
    *parts[k] = n;
  }
  return true;
}

}  // namespace

std::string CursorReportFilter::Feed(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) Step(static_cast<unsigned char>(c), out);
  return out;
}

std::string CursorReportFilter::Flush() {
  std::string out = std::move(held_);
  held_.clear();
  state_ = State::kGround;
  return out;
}

void CursorReportFilter::Step(unsigned char byte, std::string& out) {
  switch (state_) {
    case State::kGround:
      if (byte == 0x1B) {
        held_.assign(1, '\x1b');
        state_ = State::kEscape;
      } else {
        out += static_cast<char>(byte);
      }
      return;
    case State::kEscape:
      if (byte == '[') {
        held_ += '[';
        state_ = State::kCsi;
        return;
      }
      out += Flush();
      Step(byte, out);
      return;
    case State::kCsi:
      if (((byte >= '0' && byte <= '9') || byte == ';') && held_.size() < kLongestReport) {
        held_ += static_cast<char>(byte);
        return;
      }
      if (byte == 'R') {
        CursorPosition at;
        // A report that tells nothing is dropped whole all the same: it is no key.
        if (ParseReport(std::string_view(held_).substr(2), at)) reports_.push_back(at);
        Flush();
        return;
      }
      // Not a report (an arrow key, a longer sequence): the key decoder's,
      // which gets the whole sequence in one piece and drops what no key is.
      out += Flush();
      if (byte == 0x1B) {
        Step(byte, out);
      } else {
        out += static_cast<char>(byte);
      }
      return;
  }
}

CallerCharset JudgeAnswers(const std::vector<CursorPosition>& reports) {
  if (reports.size() < 2 || reports[0].row != reports[1].row) return CallerCharset::kCp437Unclear;
  const int moved = reports[1].column - reports[0].column;
  if (moved == 1) return CallerCharset::kUtf8;
  if (moved == 2) return CallerCharset::kCp437;
  return CallerCharset::kCp437Unclear;
}

}  // namespace kavro::terminal
