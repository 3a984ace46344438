#pragma once
// The line ends a caller's terminal may send (CR LF, CR NUL, a lone LF, a
// lone CR) as one CR each: Enter is one key however the terminal or the
// telnet between says it, and however the bytes were cut into receives.

#include <string>
#include <string_view>

namespace kavro::terminal {

// One caller's stream of line ends. It remembers the byte before, so a CR
// ending one receive and the LF or NUL starting the next are still one
// Enter.
class LineEndFolder {
 public:
  // One byte: false when it is the rest of a line end, and so no key;
  // otherwise `c` is the key (a lone LF becomes CR).
  bool Step(char& c);
  std::string Fold(std::string_view received);
  // Something other than a byte came between (a key sequence): a line end
  // cannot go on across it.
  void Break() { after_ = After::kOther; }

 private:
  enum class After { kOther, kCr, kCrLf };
  After after_ = After::kOther;
};

}  // namespace kavro::terminal
