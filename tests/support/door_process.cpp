/*
 * Starts a door program with fork or forkpty and ties its standard streams to descriptors the test
 * holds. The constructor picks the link, and in the child ExecChild moves to the working
 * directory, prunes descriptors and runs the program. The parent keeps in_fd_ and out_fd_, which
 * SendToStdin and the free read helpers use until HangUp or the destructor closes them. SocketPair
 * serves doors that get an inherited socket instead.
 */
#include "tests/support/door_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace kavro::test {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void ExecChild(const DoorLaunch& launch) {
  if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(126);
  // Everything but standard descriptors and the inherited ones is closed.
  for (int fd = 3; fd < 1024; ++fd) {
    if (std::find(launch.inherit.begin(), launch.inherit.end(), fd) == launch.inherit.end()) {
      close(fd);
    } else {
      // Clears close-on-exec, so a kept descriptor survives the exec even if the test opened it
      // with that flag.
      fcntl(fd, F_SETFD, 0);
    }
  }
  ExecProgram(launch.program, launch.args, launch.env);
}

void RedirectToDevNull(int target) {
  const int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, target);
  // If target was closed beforehand, open may return that very number; closing it then would undo
  // the redirection.
  if (null_fd != target) close(null_fd);
}

}  // namespace

DoorProcess::DoorProcess(const DoorLaunch& launch) {
  if (launch.link == CallerLink::kPty) {
    int master = -1;
    termios raw{};
    cfmakeraw(&raw);
    winsize size{25, 80, 0, 0};
    const pid_t pid = forkpty(&master, nullptr, &raw, &size);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
      // forkpty puts the slave on 0, 1 and 2. Standard error is taken off again so that it does
      // not mix with the output read from the master.
      RedirectToDevNull(2);
      ExecChild(launch);
    }
    child_.Adopt(pid);
    in_fd_ = master;
    // A second descriptor for the same master lets input and output be closed separately, as with
    // pipes.
    out_fd_ = dup(master);
    return;
  }
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  if (launch.link == CallerLink::kPipes) {
    // The dup2 copies on 0 and 1 do not inherit close-on-exec, so the child still has its two ends
    // after exec.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
  }
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (launch.link == CallerLink::kPipes) {
      dup2(in_pipe[0], 0);
      dup2(out_pipe[1], 1);
    } else {
      RedirectToDevNull(0);
      RedirectToDevNull(1);
    }
    RedirectToDevNull(2);
    ExecChild(launch);
  }
  child_.Adopt(pid);
  if (launch.link == CallerLink::kPipes) {
    close(in_pipe[0]);
    // While the parent held this write end, reading out_fd_ would never reach end of file.
    close(out_pipe[1]);
    in_fd_ = in_pipe[1];
    out_fd_ = out_pipe[0];
  }
}

DoorProcess::~DoorProcess() {
  child_.Kill();
  CloseIfOpen(in_fd_);
  CloseIfOpen(out_fd_);
}

void DoorProcess::SendToStdin(std::string_view bytes) { WriteAll(in_fd_, bytes); }

void DoorProcess::HangUp() {
  CloseIfOpen(in_fd_);
  // The door's output side must go too, or a pty stays open through out_fd_.
  CloseIfOpen(out_fd_);
}

std::optional<int> DoorProcess::WaitExit(std::chrono::milliseconds timeout) {
  return child_.WaitExit(timeout, [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
}

std::string ReadUntil(int fd, std::string_view needle, std::chrono::milliseconds timeout) {
  std::string got;
  const auto deadline = Clock::now() + timeout;
  // An empty needle would be found at once, so it is tested first and means reading until the end
  // or the timeout.
  while (needle.empty() || got.find(needle) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

std::string ReadUntilQuiet(int fd, std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  std::string got;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    // With quiet 200 and 50 ms left this waits 50. Silence before the first byte counts too, so
    // the result may be empty.
    if (poll(&p, 1, static_cast<int>(std::min(left, quiet).count())) <= 0) break;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

SocketPair::SocketPair() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair failed");
  door = fds[0];
  caller = fds[1];
}

SocketPair::~SocketPair() {
  CloseDoorEnd();
  CloseCallerEnd();
}

void SocketPair::CloseDoorEnd() { CloseIfOpen(door); }
void SocketPair::CloseCallerEnd() { CloseIfOpen(caller); }

}  // namespace kavro::test
