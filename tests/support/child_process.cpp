/*
 * Starts programs for tests and collects how they end. After a fork, the child calls ExecProgram
 * and the parent gives the pid to a Child, which signals, waits for or kills it. The reaped_ flag
 * guards those calls: once waitpid has collected the child, its pid may belong to another process.
 */
#include "tests/support/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace kavro::test {

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void WriteAll(int fd, std::string_view bytes, const char* what) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(what);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ExecProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `all`, which must not change or go away before execv.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  // _exit skips the exit handlers and buffered output that the child copied from the test at the
  // fork.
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
    // Looking before the deadline check means that even a zero timeout notices a child that has
    // already ended.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // The sign keeps the cases apart: exit code 9 gives 9, death by SIGKILL gives -9.
      if (WIFSIGNALED(status)) return -WTERMSIG(status);
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      Kill();
      return std::nullopt;
    }
    between();
  }
}

}  // namespace kavro::test
