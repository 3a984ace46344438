#include "door/terminal/line_ends.h"

namespace kavro::terminal {

bool LineEndFolder::Step(char& c) {
  // CR LF is folded before CR NUL is, so CR LF NUL is one line end too.
  if (c == '\n' && after_ == After::kCr) {
    after_ = After::kCrLf;
    return false;
  }
  if (c == '\0' && after_ != After::kOther) {
    after_ = After::kOther;
    return false;
  }
  after_ = c == '\r' ? After::kCr : After::kOther;
  if (c == '\n') c = '\r';
  return true;
}

std::string LineEndFolder::Fold(std::string_view received) {
  std::string out;
  out.reserve(received.size());
  for (char c : received) {
    if (Step(c)) out.push_back(c);
  }
  return out;
}

}  // namespace kavro::terminal
