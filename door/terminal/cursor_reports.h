#pragma once
// Telling a UTF-8 terminal from a CP437 one by how far one character moves
// its cursor. The door asks for the cursor position (ESC [ 6 n), sends the
// two bytes of c-cedilla in UTF-8 (C3 A7), and asks again: a UTF-8 terminal
// draws one character, one column; a CP437 terminal draws two. c-cedilla is
// of ordinary width everywhere (e-acute is "ambiguous width", which some
// terminals draw two columns wide). Pure: bytes in, answers and the other
// bytes out.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::terminal {

// What the door sends to ask.
inline constexpr std::string_view kCharsetQuestion = "\x1b[6n\xC3\xA7\x1b[6n";

struct CursorPosition {
  int row = 0;
  int column = 0;
  bool operator==(const CursorPosition&) const = default;
};

// Takes the cursor position reports (ESC [ row ; column R) out of what the
// caller sends; every other byte passes on, in order, to the key decoder
// (keys typed while the door waits for the answers are kept). A report
// malformed or with a number beyond 9999 is dropped whole; a sequence
// longer than any report passes on, where the key decoder drops it as any
// other control sequence.
class CursorReportFilter {
 public:
  std::string Feed(std::string_view bytes);
  // The bytes held for a report that never finished, handed on; the filter
  // is back between sequences.
  std::string Flush();
  const std::vector<CursorPosition>& reports() const { return reports_; }

 private:
  enum class State : std::uint8_t { kGround, kEscape, kCsi };
  void Step(unsigned char byte, std::string& out);

  State state_ = State::kGround;
  std::string held_;
  std::vector<CursorPosition> reports_;
};

enum class CallerCharset : std::uint8_t {
  kUtf8,          // the answers were one column apart
  kCp437,         // two columns apart
  kCp437Unclear,  // fewer than two answers, or answers that tell nothing
};

// The first two reports decide.
CallerCharset JudgeAnswers(const std::vector<CursorPosition>& reports);

}  // namespace kavro::terminal
