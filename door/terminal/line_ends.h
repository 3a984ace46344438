#pragma once
// The line ends a caller's terminal may send (CR LF, CR NUL, a lone LF, a
// lone CR) as one CR each: Enter is one key however the terminal or the
// telnet between says it, and however the bytes were cut into receives.

#include <string>
#include <string_view>

namespace kavro::terminal {

// One caller's stream of line ends. It remembers the end of the last chunk,
// so a CR ending one receive and the LF or NUL starting the next are still
// one Enter.
class LineEndFolder {
 public:
  std::string Fold(std::string_view received);

 private:
  enum class After { kOther, kCr, kCrLf };
  After after_ = After::kOther;
};

}  // namespace kavro::terminal
