// pty_run: what a Node.js board's pty module does for a door, as far as the
// door sees it. It starts COMMAND with ARGS in the current directory on a new
// 80x25 pty that is the door's controlling terminal (the pty in its first,
// cooked state), relays its own standard input to the pty and the pty to its
// own standard output, and ends with the door's exit code (128 + the signal
// for a door a signal ended). Its standard input ending, SIGHUP or SIGTERM is
// the caller gone: the pty is hung up, as closing its master does.
//
// pty_run COMMAND [ARGS...]

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "tests/programs/board_io.h"

namespace {

volatile std::sig_atomic_t hang_up = 0;

void OnHangUp(int) { hang_up = 1; }

using kavro::test::WriteAll;

// Until the door has closed every handle of its terminal (EIO), or the board
// hangs up.
void Relay(int master) {
  while (hang_up == 0) {
    pollfd fds[2] = {{master, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    char buffer[4096];
    if (fds[0].revents != 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return;
      // A board that stopped reading has nobody left to show the door to.
      if (!WriteAll(STDOUT_FILENO, buffer, static_cast<std::size_t>(n))) return;
    }
    if (fds[1].revents != 0) {
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) return;  // the board closed the door's input: the caller is gone
      WriteAll(master, buffer, static_cast<std::size_t>(n));
    }
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s COMMAND [ARGS...]\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  struct sigaction hang {};
  hang.sa_handler = OnHangUp;
  sigaction(SIGHUP, &hang, nullptr);
  sigaction(SIGTERM, &hang, nullptr);

  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    std::perror("forkpty");
    return 1;
  }
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  Relay(master);
  close(master);  // the door's terminal hangs up, if the door is still there
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
