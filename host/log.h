#pragma once
// The host's log: one line per event on standard output, flushed at once,
// since tests and sysops read it while the host runs.

#include <cstdio>
#include <string>
#include <string_view>

namespace kavro::host {

template <typename... Args>
void Log(const char* format, Args... args) {
  std::printf(format, args...);
  std::printf("\n");
  std::fflush(stdout);
}

// Text from a caller as the log may show it: on one line, every byte that
// is not printable ASCII as '?'.
inline std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return out;
}

}  // namespace kavro::host
