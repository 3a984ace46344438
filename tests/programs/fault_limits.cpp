// fault_limits: starts a program under the limits a fault test needs.
//
//   fault_limits [--fsize=BYTES] [--unprivileged] -- PROGRAM [ARGS...]
//
// --fsize caps the size of every file the program writes (RLIMIT_FSIZE),
// with SIGXFSZ ignored, so a write past the cap fails with EFBIG as on a
// full disk. --unprivileged runs the program as user and group 65534 when
// started as root, so that file permissions bind it (root ignores them).
// Descriptors are passed on unchanged.

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char* argv[]) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.starts_with("--fsize=")) {
      const rlim_t bytes = std::strtoull(argv[i] + 8, nullptr, 10);
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{bytes, bytes};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        std::perror("setrlimit");
        return 125;
      }
    } else if (arg == "--unprivileged") {
      if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
        std::perror("dropping root");
        return 125;
      }
    } else {
      std::fprintf(stderr, "fault_limits: unknown option %s\n", argv[i]);
      return 125;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: fault_limits [--fsize=BYTES] [--unprivileged] -- PROGRAM [ARGS...]\n");
    return 125;
  }
  execv(argv[i], argv + i);
  std::perror("execv");
  return 127;
}
