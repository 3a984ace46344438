#pragma once
// The host's log: one line per event on standard output, flushed at once,
// since tests and sysops read it while the host runs.

#include <cstdio>

namespace kavro::host {

template <typename... Args>
void Log(const char* format, Args... args) {
  std::printf(format, args...);
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace kavro::host
