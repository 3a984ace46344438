#include "door/terminal/line_ends.h"

namespace kavro::terminal {

std::string LineEndFolder::Fold(std::string_view received) {
  std::string out;
  out.reserve(received.size());
  for (const char c : received) {
    // CR LF is folded before CR NUL is, so CR LF NUL is one line end too.
    if (c == '\n' && after_ == After::kCr) {
      after_ = After::kCrLf;
      continue;
    }
    if (c == '\0' && after_ != After::kOther) {
      after_ = After::kOther;
      continue;
    }
    after_ = c == '\r' ? After::kCr : After::kOther;
    out.push_back(c == '\n' ? '\r' : c);
  }
  return out;
}

}  // namespace kavro::terminal
