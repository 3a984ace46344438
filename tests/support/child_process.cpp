/*
 * Starts, signals and collects child programs for tests, and writes to descriptors so that a
 * broken pipe comes back as an error. Once reaped_ is set, the child's methods leave pid_ alone,
 * because the system may give that number to another process. WaitExit polls and, at its deadline,
 * falls back on Kill.
 */
#include "tests/support/child_process.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace kavro::test {

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

ssize_t WriteWithoutSigpipe(int fd, const void* data, std::size_t size) {
  const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
  if (sent >= 0 || errno != ENOTSOCK) return sent;
  sigset_t sigpipe;
  sigemptyset(&sigpipe);
  sigaddset(&sigpipe, SIGPIPE);
  sigset_t old;
  // Blocked before the write, SIGPIPE stays pending instead of ending the test process.
  pthread_sigmask(SIG_BLOCK, &sigpipe, &old);
  const ssize_t written = write(fd, data, size);
  const int error = errno;
  if (written < 0 && error == EPIPE) {
    // The signal went to this thread and waits: taken here, it never acts.
    const timespec none{};
    sigtimedwait(&sigpipe, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // The calls since the write may have changed errno, which WriteAll reads.
  errno = error;
  return written;
}

void WriteAll(int fd, std::string_view bytes, const char* what) {
  while (!bytes.empty()) {
    const ssize_t n = WriteWithoutSigpipe(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
    if (n == 0) throw std::runtime_error(what);
    // A short write continues with the rest: 4 of 10 bytes taken leaves 6 for the next round.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ExecProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into the strings of all, which must not change before execv.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  // Reached only when execv failed; _exit skips exit handlers and stdio buffers inherited from the
  // parent.
  _exit(127);
}

void Child::Signal(int sig) {
  if (!reaped_ && pid_ > 0) kill(pid_, sig);
}

void Child::Kill() {
  if (reaped_ || pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  reaped_ = true;
}

std::optional<int> Child::WaitExit(std::chrono::milliseconds timeout, const std::function<void()>& between) {
  if (reaped_) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // Signals come back negative: exit code 3 gives 3, SIGKILL gives -9.
      if (WIFSIGNALED(status)) return -WTERMSIG(status);
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      Kill();
      return std::nullopt;
    }
    // There is no sleep here, so between() sets the polling pace.
    between();
  }
}

}  // namespace kavro::test
