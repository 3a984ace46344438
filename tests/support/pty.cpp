/*
 * Runs a program on a pty as its controlling terminal and gathers three streams from it: terminal
 * output, standard error, and reports it writes on descriptor 3. Collect is the shared step that
 * polls them and appends to their buffers. WaitForReport, TakeOutput and WaitExit call it
 * repeatedly, so waiting for one stream does not leave the others to fill up.
 */
#include "tests/support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

namespace kavro::test {
namespace {

using Clock = std::chrono::steady_clock;

void SetCloseOnExec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }

// Reads what fd has now into `into`; closes fd at its end.
bool ReadSome(int& fd, std::string& into) {
  char buffer[8192];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  // An interrupted or empty read is no end, so the descriptor stays open for the next try.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  CloseIfOpen(fd);  // end of file, or EIO on a master whose slave is gone
  return false;
}

}  // namespace

PtyProgram::PtyProgram(const PtyLaunch& launch) {
  winsize size{25, 80, 0, 0};
  // The parent keeps the slave open as well: SlaveMode reads the terminal settings through it, and
  // the master does not report an end when the program exits.
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  int report_pipe[2];
  int stderr_pipe[2];
  if (pipe(report_pipe) != 0 || pipe(stderr_pipe) != 0) throw std::runtime_error("pipe failed");

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A session of its own with the pty as controlling terminal, so that a
    // Ctrl-C in a mode with signal keys really would send SIGINT.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(slave_, 1);
    dup2(stderr_pipe[1], 2);
    dup2(report_pipe[1], 3);
    // Also closes the originals of the descriptors just copied; only 0 to 3 reach the program.
    for (int fd = 4; fd < 1024; ++fd) close(fd);
    ExecProgram(launch.program, launch.args, launch.env);
  }
  child_.Adopt(pid);
  // With the parent's write ends closed, the pipes reach end of file once no process holds them
  // any more.
  close(report_pipe[1]);
  close(stderr_pipe[1]);
  report_ = report_pipe[0];
  stderr_ = stderr_pipe[0];
  // Keeps programs started later from inheriting these, which would hold the pty or pipes open.
  for (int fd : {master_, slave_, report_, stderr_}) SetCloseOnExec(fd);
}

PtyProgram::~PtyProgram() {
  child_.Kill();
  CloseIfOpen(master_);
  CloseIfOpen(slave_);
  CloseIfOpen(report_);
  CloseIfOpen(stderr_);
}

termios PtyProgram::SlaveMode() const {
  termios mode{};
  if (slave_ < 0 || tcgetattr(slave_, &mode) != 0) throw std::runtime_error("tcgetattr on the pty slave failed");
  return mode;
}

void PtyProgram::Type(std::string_view bytes) { WriteAll(master_, bytes, "write to the pty master failed"); }

bool PtyProgram::Collect(std::chrono::milliseconds wait) {
  // poll ignores negative descriptors, so a stream that has ended drops out by itself.
  pollfd fds[3] = {{master_, POLLIN, 0}, {report_, POLLIN, 0}, {stderr_, POLLIN, 0}};
  if (poll(fds, 3, static_cast<int>(wait.count())) <= 0) return false;
  bool got = false;
  // Any event counts, a hang-up included, since it takes a read to discover the end and close the
  // descriptor.
  if (fds[0].revents) got |= ReadSome(master_, output_);
  if (fds[1].revents) got |= ReadSome(report_, reports_);
  if (fds[2].revents) got |= ReadSome(stderr_, stderr_text_);
  return got;
}

bool PtyProgram::WaitForReport(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (reports_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    // All three streams have ended, so the text can no longer arrive.
    if (master_ < 0 && report_ < 0 && stderr_ < 0) return false;
    Collect(std::min(left, std::chrono::milliseconds(50)));
  }
  return true;
}

std::string PtyProgram::TakeOutput(std::chrono::milliseconds quiet) {
  // Bounds the wait for a program that never stops writing.
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  auto last = Clock::now();
  while (Clock::now() - last < quiet && Clock::now() < give_up) {
    if (master_ < 0 && report_ < 0 && stderr_ < 0) break;
    const std::size_t before = output_.size();
    Collect(std::chrono::milliseconds(10));
    // Only terminal output restarts the quiet period; reports and standard error are gathered
    // without prolonging it.
    if (output_.size() != before) last = Clock::now();
  }
  std::string out;
  out.swap(output_);
  return out;
}

std::string PtyProgram::StandardError() {
  while (stderr_ >= 0) {
    pollfd p{stderr_, POLLIN, 0};
    // A zero timeout takes just what is there now. The text is kept, so each call returns
    // everything since the start, unlike TakeOutput.
    if (poll(&p, 1, 0) <= 0) break;
    ReadSome(stderr_, stderr_text_);
  }
  return stderr_text_;
}

void PtyProgram::Signal(int sig) { child_.Signal(sig); }

void PtyProgram::HangUp() {
  CloseIfOpen(slave_);
  // Closing the master takes the controlling terminal away, for which the kernel sends the
  // session's leader SIGHUP.
  CloseIfOpen(master_);
}

std::optional<int> PtyProgram::WaitExit(std::chrono::milliseconds timeout) {
  // The output is still collected meanwhile: a program blocks once the pty is full.
  return child_.WaitExit(timeout, [this] {
    if (!Collect(std::chrono::milliseconds(5))) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
}

}  // namespace kavro::test
