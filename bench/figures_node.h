#pragma once
// A process started the way a BBS starts a door on a node: one end of a
// socketpair inherited as the caller's connection, the other end kept here
// as the caller. Standard input and output are /dev/null; the local console
// is nobody's in a benchmark.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kavro::bench {

using Clock = std::chrono::steady_clock;

class Node {
 public:
  // args(fd) gives the arguments after argv[0] for the inherited descriptor fd.
  // SOCK_SEQPACKET keeps every send of the door one record, so the caller
  // can count the sends.
  Node(const std::string& program, const std::function<std::vector<std::string>(int)>& args, const std::string& dir,
       int socket_type = SOCK_STREAM) {
    int fds[2];
    if (socketpair(AF_UNIX, socket_type | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair failed");
    std::vector<std::string> argv_text{program};
    for (auto& a : args(fds[0])) argv_text.push_back(std::move(a));
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    started_ = Clock::now();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      fcntl(fds[0], F_SETFD, 0);  // only the door's end is inherited
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[0]);
    caller_ = fds[1];
  }
  ~Node() {
    Kill();
    HangUp();
  }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  pid_t pid() const { return pid_; }
  int caller() const { return caller_; }
  Clock::time_point started() const { return started_; }

  void HangUp() {
    if (caller_ >= 0) close(caller_);
    caller_ = -1;
  }
  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  // Exit code, or nullopt when it did not end in time (it is killed then).
  std::optional<int> WaitExit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (pid_ > 0) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return 128 + WTERMSIG(status);
      }
      if (Clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Kill();
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int caller_ = -1;
  Clock::time_point started_;
};

// When the first byte can be read, without taking it; nullopt on time-out.
inline std::optional<Clock::time_point> FirstByteAt(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
  return Clock::now();
}

struct Received {
  std::size_t bytes = 0;
  std::size_t reads = 0;  // on a SOCK_SEQPACKET connection: the sender's sends
  bool closed = false;    // the other end closed
};

// A door on a socket first asks the caller's terminal which character set it
// reads and waits up to a second for the answer, which no caller here gives;
// only then come the title and the menu. Quiet for less is not the menu yet.
inline constexpr int kQuietBeforeMenuMs = 1'500;

// Reads until nothing has come for quiet_ms (or the end, or limit_ms in all).
inline Received ReadUntilQuiet(int fd, int quiet_ms, int limit_ms) {
  Received r;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  static char buf[256 * 1024];  // above the largest record: one read per send
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, quiet_ms) <= 0) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
      r.closed = true;
      break;
    }
    r.bytes += static_cast<std::size_t>(n);
    ++r.reads;
  }
  return r;
}

inline bool SendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace kavro::bench
