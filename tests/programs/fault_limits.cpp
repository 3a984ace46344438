// fault_limits: starts a program under the limits a fault test needs.
//
//   fault_limits [--fsize=BYTES] [--unprivileged] -- PROGRAM [ARGS...]
//
// --fsize caps the size of every file the program writes (RLIMIT_FSIZE),
// with SIGXFSZ ignored, so a write past the cap fails with EFBIG as on a
// full disk. --unprivileged runs the program as user and group 65534 when
// started as root, so that file permissions bind it (root ignores them).
// Descriptors are passed on unchanged.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tests/programs/launcher_options.h"

int main(int argc, char* argv[]) {
  long long file_size = -1;
  bool unprivileged = false;
  const int i = kavro::test::TakeLauncherOptions(
      argc, argv, "fault_limits", "[--fsize=BYTES] [--unprivileged] -- PROGRAM [ARGS...]", [&](std::string_view arg) {
        if (arg.starts_with("--fsize=")) {
          file_size = std::strtoll(arg.data() + 8, nullptr, 10);
        } else if (arg == "--unprivileged") {
          unprivileged = true;
        } else {
          return false;
        }
        return true;
      });
  if (i < 0) return 125;
  // Opened while still root: the build tree may lie under a directory that
  // the unprivileged user cannot enter (a clone in /root).
  const int program = open(argv[i], O_PATH | O_CLOEXEC);
  if (program < 0) {
    std::perror(argv[i]);
    return 127;
  }
  if (file_size >= 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(file_size), static_cast<rlim_t>(file_size)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      std::perror("setrlimit");
      return 125;
    }
  }
  if (unprivileged && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
    std::perror("dropping root");
    return 125;
  }
  fexecve(program, argv + i, environ);
  std::perror("fexecve");
  return 127;
}
