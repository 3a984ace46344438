#pragma once
// What every program a test starts needs, however it is joined to the test:
// the exec in the child, and a parent side that reaps it, with a timeout, or
// kills it when the test ends first.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::test {

// Closes fd unless it is already closed (-1), and marks it closed.
void CloseIfOpen(int& fd);

// Writes all bytes to fd (a socket, pipe or pty); throws
// std::runtime_error("<what>: <the error>") when it fails. A reader that has
// gone is EPIPE, never SIGPIPE: a door that ended early fails the test that
// wrote to it, not the whole test program.
void WriteAll(int fd, std::string_view bytes, const char* what = "write failed");

// write(2) that never raises SIGPIPE: send(2) with MSG_NOSIGNAL on a socket;
// on anything else, the write with SIGPIPE held back on this thread (and
// taken, if it came).
ssize_t WriteWithoutSigpipe(int fd, const void* data, std::size_t size);

// In the child after fork: adds env to the environment and execs program
// with args (without argv[0]); exits 127 if the exec fails.
[[noreturn]] void ExecProgram(const std::string& program, const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& env);

// The parent's handle on a forked child.
class Child {
 public:
  Child() = default;
  ~Child() { Kill(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The child fork() or forkpty() started, in the parent.
  void Adopt(pid_t pid) { pid_ = pid; }
  pid_t pid() const { return pid_; }
  bool reaped() const { return reaped_; }

  // Sends sig while the child is not reaped.
  void Signal(int sig);
  // SIGKILL and reap, unless it is reaped already.
  void Kill();
  // Exit code once the child ends within timeout; -signal when a signal ended
  // it; nullopt (child killed) if it did not end, or was reaped already.
  // `between` runs between two looks, and is what paces them.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout, const std::function<void()>& between);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

}  // namespace kavro::test
