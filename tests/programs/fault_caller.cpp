// fault_caller: plays a telnet caller for one door run, outside any test
// framework (tools/valgrind.sh uses it).
//
//   fault_caller [--keys=KEYS] [--hangup-after-ms=N] [--timeout-s=N] -- PROGRAM ARGS...
//
// Makes a socketpair, starts PROGRAM with the door's end inherited ("{fd}"
// in ARGS is replaced by its number), sends KEYS (\r, \e and \xHH escapes
// allowed) and reads everything the door sends. Without --hangup-after-ms it
// waits for the door to end; with it, it hangs up that long after the keys.
// Exits with the door's exit code, 128 + the signal that ended it, or 124
// when the door outlived the timeout (it is then killed).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/programs/launcher_options.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'r') {
      out += '\r';
    } else if (c == 'e') {
      out += '\x1b';
    } else if (c == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::strtol(std::string(text.substr(i + 1, 2)).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::string keys;
  long hangup_ms = -1;
  long timeout_s = 300;
  const int i = kavro::test::TakeLauncherOptions(
      argc, argv, "fault_caller", "[--keys=KEYS] [--hangup-after-ms=N] [--timeout-s=N] -- PROGRAM ARGS...",
      [&](std::string_view arg) {
        if (arg.starts_with("--keys=")) {
          keys = Unescape(arg.substr(7));
        } else if (arg.starts_with("--hangup-after-ms=")) {
          hangup_ms = std::strtol(arg.data() + 18, nullptr, 10);
        } else if (arg.starts_with("--timeout-s=")) {
          timeout_s = std::strtol(arg.data() + 12, nullptr, 10);
        } else {
          return false;
        }
        return true;
      });
  if (i < 0) return 2;

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    std::perror("socketpair");
    return 2;
  }
  const int door_end = fds[0];
  const int caller = fds[1];
  fcntl(caller, F_SETFD, FD_CLOEXEC);
  std::vector<std::string> args;
  for (int k = i; k < argc; ++k) {
    std::string a = argv[k];
    for (std::size_t at; (at = a.find("{fd}")) != std::string::npos;) {
      a.replace(at, 4, std::to_string(door_end));
    }
    args.push_back(a);
  }
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 2;
  }
  if (pid == 0) {
    std::vector<char*> child_argv;
    for (std::string& a : args) child_argv.push_back(a.data());
    child_argv.push_back(nullptr);
    execvp(child_argv[0], child_argv.data());
    std::perror("execvp");
    _exit(127);
  }
  close(door_end);
  signal(SIGPIPE, SIG_IGN);

  std::size_t sent = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(timeout_s);
  auto hangup_at = Clock::time_point::max();
  bool open = true;
  std::size_t received = 0;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "fault_caller: %zu bytes received; ", received);
      if (WIFEXITED(status)) {
        std::fprintf(stderr, "exit code %d\n", WEXITSTATUS(status));
        return WEXITSTATUS(status);
      }
      std::fprintf(stderr, "ended by signal %d\n", WTERMSIG(status));
      return 128 + WTERMSIG(status);
    }
    if (Clock::now() >= deadline) {
      std::fprintf(stderr, "fault_caller: the door did not end in %ld s\n", timeout_s);
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return 124;
    }
    if (open && Clock::now() >= hangup_at) {
      close(caller);
      open = false;
    }
    if (!open) {
      usleep(20'000);
      continue;
    }
    pollfd p{caller, static_cast<short>(POLLIN | (sent < keys.size() ? POLLOUT : 0)), 0};
    poll(&p, 1, 20);
    if (p.revents & (POLLIN | POLLHUP)) {
      char buf[65536];
      const ssize_t n = read(caller, buf, sizeof buf);
      if (n > 0) {
        received += static_cast<std::size_t>(n);
      } else {
        close(caller);  // the door has let go of the connection
        open = false;
        continue;
      }
    }
    if ((p.revents & POLLOUT) && sent < keys.size()) {
      const ssize_t n = write(caller, keys.data() + sent, keys.size() - sent);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (sent == keys.size() && hangup_ms >= 0) {
        hangup_at = Clock::now() + std::chrono::milliseconds(hangup_ms);
      }
    }
    if (keys.empty() && hangup_ms >= 0 && hangup_at == Clock::time_point::max()) {
      hangup_at = Clock::now() + std::chrono::milliseconds(hangup_ms);
    }
  }
}
