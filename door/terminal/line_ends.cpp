#include "door/terminal/line_ends.h"

namespace kavro::terminal {

std::string FoldLineEnds(std::string_view received) {
  std::string out;
  out.reserve(received.size());
  for (std::size_t i = 0; i < received.size(); ++i) {
    const char c = received[i];
    if (c == '\n') {
      out.push_back('\r');
      continue;
    }
    out.push_back(c);
    if (c != '\r') continue;
    // CR LF is folded before CR NUL is, so CR LF NUL is one line end too.
    if (i + 1 < received.size() && received[i + 1] == '\n') ++i;
    if (i + 1 < received.size() && received[i + 1] == '\0') ++i;
  }
  return out;
}

}  // namespace kavro::terminal
