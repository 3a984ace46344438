/*
 * Copies, compares and searches text byte by byte, folding ASCII letters only.
 */
#include "door/terminal/ascii_case.h"

namespace kavro::terminal {

std::string AsciiUpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool ContainsNoCaseAscii(std::string_view text, std::string_view part) {
  if (part.empty()) return false;
  // The sum, unlike a subtraction of the unsigned sizes, cannot wrap below zero when the part is
  // longer than the text; the loop then never runs.
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (EqualsNoCase(text.substr(i, part.size()), part)) return true;
  }
  return false;
}

}  // namespace kavro::terminal
