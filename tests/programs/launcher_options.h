#pragma once
// The command line of a program that starts another one:
//
//   NAME [OPTIONS] -- PROGRAM [ARGS...]

#include <cstdio>
#include <functional>
#include <string_view>

namespace kavro::test {

// Hands each option before "--" to take(), which returns false for one it
// does not know. Returns the index in argv of PROGRAM; -1, with the reason
// on standard error, when an option is unknown or no PROGRAM follows "--".
// An option is a whole argv element: what follows its name is NUL-terminated.
inline int TakeLauncherOptions(int argc, char* argv[], const char* name, const char* usage,
                               const std::function<bool(std::string_view option)>& take) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (!take(arg)) {
      std::fprintf(stderr, "%s: unknown option %s\n", name, argv[i]);
      return -1;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: %s %s\n", name, usage);
    return -1;
  }
  return i;
}

}  // namespace kavro::test
