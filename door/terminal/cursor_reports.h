#pragma once
// Telling a UTF-8 terminal from a CP437 one by how far one character moves
// its cursor. The door asks for the cursor position (ESC [ 6 n), sends the
// two bytes of c-cedilla in UTF-8 (C3 A7), and asks again: a UTF-8 terminal
// draws one character, one column; a CP437 terminal draws two. c-cedilla is
// of ordinary width everywhere (e-acute is "ambiguous width", which some
// terminals draw two columns wide). Pure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "door/terminal/escape_tokenizer.h"

namespace kavro::terminal {

// What the door sends to ask.
inline constexpr std::string_view kCharsetQuestion = "\x1b[6n\xC3\xA7\x1b[6n";
// How many answers it asks for.
inline constexpr std::size_t kCharsetQuestionAnswers = 2;

struct CursorPosition {
  int row = 0;
  int column = 0;
  bool operator==(const CursorPosition&) const = default;
};

// A complete control sequence with the final byte of a cursor position
// report (ESC [ ... R): a terminal's answer, well formed or not, and never a
// caller's key.
bool IsCursorReport(const EscapeToken& token);
// The position a report (ESC [ row ; column R, each 1 to 9999) gives;
// nullopt for one that is malformed or is no report.
std::optional<CursorPosition> ParseCursorReport(const EscapeToken& token);

enum class CallerCharset : std::uint8_t {
  kUtf8,          // the answers were one column apart
  kCp437,         // two columns apart
  kCp437Unclear,  // fewer than two answers, or answers that tell nothing
};

// The first two reports decide.
CallerCharset JudgeAnswers(const std::vector<CursorPosition>& reports);

}  // namespace kavro::terminal
