#pragma once
// The line ends a caller's terminal may send (CR LF, CR NUL, a lone LF, a
// lone CR) as one CR each: Enter is one key however the terminal or the
// telnet between says it.

#include <string>
#include <string_view>

namespace kavro::terminal {

// Folds one received chunk by itself: a CR ending one chunk and an LF
// starting the next stay two line ends.
std::string FoldLineEnds(std::string_view received);

}  // namespace kavro::terminal
