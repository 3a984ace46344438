#pragma once
// The host's log: one line per event on standard output, flushed at once,
// since tests and sysops read it while the host runs.

#include <stdio.h>

#include <cstdio>

namespace kavro::host {

// Whole lines, whichever of the host's threads writes them.
template <typename... Args>
void Log(const char* format, Args... args) {
  flockfile(stdout);
  std::printf(format, args...);
  std::printf("\n");
  std::fflush(stdout);
  funlockfile(stdout);
}

}  // namespace kavro::host
