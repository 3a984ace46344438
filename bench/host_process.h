/*
 * Forks a server program with its output and errors joined in one pipe, and blocks in the
 * constructor until that log has named two ports. Once constructed, the object therefore holds two
 * nonzero port numbers and the text read so far. The owner then calls Log() now and again, because
 * a child writing to a full pipe would block. Destruction asks the child to end and closes the
 * log.
 */
#pragma once
// The door host started for a benchmark: its log read from a pipe until it
// names its telnet and web ports; ended with SIGTERM.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kavro::bench {

class HostProcess {
 public:
  // args[0] must be a path to the program, as execv does not search PATH.
  explicit HostProcess(std::vector<std::string> args) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      // dup2 copies lack the close-on-exec flag, so these survive execv while both original pipe
      // ends close.
      dup2(out[1], 1);
      dup2(out[1], 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    // With this copy left open, read could never report the end of the log when the host dies.
    close(out[1]);
    log_fd_ = out[0];
    ReadPorts();
  }
  ~HostProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Up to 300 checks 10 ms apart: about three seconds to shut down.
      for (int i = 0; i < 300 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (log_fd_ >= 0) close(log_fd_);
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  pid_t pid() const { return pid_; }
  unsigned short telnet_port() const { return telnet_port_; }
  unsigned short web_port() const { return web_port_; }

  // Reads what the host has logged since, so its pipe never fills.
  const std::string& Log() {
    char buf[4096];
    for (;;) {
      pollfd p{log_fd_, POLLIN, 0};
      // A zero time-out takes only what is already there and never waits.
      if (poll(&p, 1, 0) <= 0) break;
      const ssize_t n = read(log_fd_, buf, sizeof buf);
      if (n <= 0) break;
      log_.append(buf, static_cast<std::size_t>(n));
    }
    return log_;
  }

 private:
  void ReadPorts() {
    const std::regex telnet("listening on [0-9.]+:([0-9]+)");
    const std::regex web("web on [0-9.]+:([0-9]+)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::smatch m;
    while (telnet_port_ == 0 || web_port_ == 0) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the host named no ports:\n" + log_);
      pollfd p{log_fd_, POLLIN, 0};
      // Short waits bring the loop back to the deadline check even when the host stays silent.
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(log_fd_, buf, sizeof buf);
      if (n <= 0) throw std::runtime_error("the host ended:\n" + log_);
      log_.append(buf, static_cast<std::size_t>(n));
      // Searches all the text so far, so a phrase cut in two by a read is still found.
      if (std::regex_search(log_, m, telnet)) telnet_port_ = static_cast<unsigned short>(std::stoi(m[1]));
      if (std::regex_search(log_, m, web)) web_port_ = static_cast<unsigned short>(std::stoi(m[1]));
    }
  }

  pid_t pid_ = -1;
  int log_fd_ = -1;
  std::string log_;
  unsigned short telnet_port_ = 0;
  unsigned short web_port_ = 0;
};

}  // namespace kavro::bench
