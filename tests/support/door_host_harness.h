#pragma once
// Runs KAVRO the way a board does, through tools/door_host: a door directory
// in a temporary directory, the host as a child process whose log the test
// reads, and callers on real TCP connections whose screens a terminal
// emulator builds from the bytes they receive. Every wait is for a state
// (a log line, a screen text, a quiet line), never a fixed sleep.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "door/telnet_filter.h"
#include "tests/support/door_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vterm_screen.h"

namespace kavro::test {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// Generous: these runs share two cores with other tests, maybe under ASan.
inline constexpr Ms kStateTimeout = 30s;

// Texts of the screens, as the caller sees them.
inline constexpr std::string_view kMenuText = "[P]lay  [C]redits  [S]cores  [H]elp  [Q]uit";
inline constexpr std::string_view kContinueText = "Press 'ENTER' To Continue!";
inline constexpr std::string_view kPlayAgainText = "Would You Like To Play Again Y/N?";
inline constexpr std::string_view kScoreboardTitle = "-= KAVRO SCOREBOARD =-";
inline constexpr std::string_view kLeft = "\x1b[D";
inline constexpr std::string_view kRight = "\x1b[C";
inline constexpr std::string_view kUp = "\x1b[A";
inline constexpr std::string_view kDown = "\x1b[B";

inline bool ScreenShows(const VtermScreen& screen, std::string_view text) {
  for (int row = 1; row <= screen.rows(); ++row) {
    if (screen.RowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

inline bool RowShows(const VtermScreen& screen, int row, std::string_view text) {
  return screen.RowText(row).find(text) != std::string::npos;
}

// The number shown straight after label in row; nullopt when there is none.
inline std::optional<int> NumberAfter(std::string_view row, std::string_view label) {
  const std::size_t at = row.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t i = at + label.size();
  if (i >= row.size() || row[i] < '0' || row[i] > '9') return std::nullopt;
  int value = 0;
  for (; i < row.size() && row[i] >= '0' && row[i] <= '9'; ++i) value = value * 10 + (row[i] - '0');
  return value;
}

// The move counter of the play screen's status row; nullopt when not shown.
inline std::optional<int> ShownMoves(const VtermScreen& screen) {
  return NumberAfter(screen.RowText(24), "Moves: ");
}

inline std::size_t Occurrences(std::string_view haystack, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = haystack.find(needle); !needle.empty() && at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// Cell-by-cell differences of rows 1..rows of two screens; empty when equal.
inline std::string ScreenDiff(const VtermScreen& a, const VtermScreen& b, int rows) {
  std::string out;
  int reported = 0;
  for (int row = 1; row <= rows && reported < 8; ++row) {
    for (int column = 1; column <= a.columns(); ++column) {
      const ScreenCell x = a.CellAt(column, row);
      const ScreenCell y = b.CellAt(column, row);
      if (x == y) continue;
      out += "row " + std::to_string(row) + " column " + std::to_string(column) + ": ch " +
             std::to_string(x.ch) + "/" + std::to_string(y.ch) + " fg " + std::to_string(x.fg) +
             "/" + std::to_string(y.fg) + " bg " + std::to_string(x.bg) + "/" +
             std::to_string(y.bg) + (x.blink != y.blink ? " blink differs" : "") + "\n  [" +
             a.RowText(row) + "]\n  [" + b.RowText(row) + "]\n";
      ++reported;
      break;  // one difference a row is enough to show it
    }
  }
  return out;
}

inline std::string ScreenDump(const VtermScreen& screen) {
  std::string out;
  for (int row = 1; row <= screen.rows(); ++row) {
    std::string text = screen.RowText(row);
    // Art bytes as one mark, so the dump stays readable in a test log.
    for (char& c : text) {
      if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20) c = '#';
    }
    out += "  |" + text + "|\n";
  }
  return out;
}

// A door directory as a sysop lays it out: the program's working directory
// with its SCORES directory.
class DoorDirectory {
 public:
  DoorDirectory() { std::filesystem::create_directory(dir_ / "SCORES"); }
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return dir_ / name; }

 private:
  TempDir dir_;
};

struct HostConfig {
  std::string mode = "door32";
  std::string door = KAVRO_BINARY;
  int minutes = 60;
  std::string name;  // empty: the host's own ("Caller <node>")
  int callers = 1;   // the host ends after this many callers have come and gone
  int nodes = 16;
  bool console_log = false;
  std::map<std::string, std::string> env;  // KAVRO_CHARSET is unset unless given here
};

// tools/door_host as a child process, its log on a pipe.
class Host {
 public:
  Host(const std::filesystem::path& door_dir, const HostConfig& config) {
    std::vector<std::string> args = {"--port", "0", "--door", config.door, "--dir", door_dir.string(),
                                     "--mode", config.mode, "--minutes", std::to_string(config.minutes),
                                     "--callers", std::to_string(config.callers), "--nodes",
                                     std::to_string(config.nodes)};
    if (!config.name.empty()) args.insert(args.end(), {"--name", config.name});
    if (config.console_log) args.push_back("--console-log");
    int log_pipe[2];
    if (pipe2(log_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      dup2(log_pipe[1], 1);
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      unsetenv("KAVRO_CHARSET");
      ExecProgram(TestProgram("door_host"), args, config.env);
    }
    close(log_pipe[1]);
    log_fd_ = log_pipe[0];
    const std::string line = WaitForLog("listening on 127.0.0.1:", kStateTimeout);
    const std::size_t at = line.find("127.0.0.1:");
    if (at == std::string::npos) throw std::runtime_error("door_host did not start: " + log_);
    port_ = std::atoi(line.c_str() + at + 10);
  }

  // A host still running is stopped as a board going down is: its doors hung
  // up, then ended.
  ~Host() {
    if (!reaped_) {
      kill(pid_, SIGTERM);
      if (!WaitExit(10s)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    close(log_fd_);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  int port() const { return port_; }
  const std::string& log() const { return log_; }

  // The first log line (whole) that contains text, from the start of the log;
  // empty if none arrived within timeout.
  std::string WaitForLog(std::string_view text, Ms timeout) {
    const auto deadline = SteadyClock::now() + timeout;
    for (;;) {
      const std::size_t at = log_.find(text);
      if (at != std::string::npos) {
        const std::size_t begin = log_.rfind('\n', at);
        const std::size_t end = log_.find('\n', at);
        if (end != std::string::npos) {
          const std::size_t from = begin == std::string::npos ? 0 : begin + 1;
          return log_.substr(from, end - from);
        }
      }
      const auto left = std::chrono::duration_cast<Ms>(deadline - SteadyClock::now());
      if (left.count() <= 0 || !ReadLog(left)) return {};
    }
  }

  // Exit codes logged so far, by node, in logging order.
  std::vector<std::pair<int, int>> ExitCodes() const {
    std::vector<std::pair<int, int>> out;
    static const std::regex line(R"(node (\d+): exited with code (\d+), (\d+) bytes on stderr)");
    for (auto it = std::sregex_iterator(log_.begin(), log_.end(), line); it != std::sregex_iterator();
         ++it) {
      out.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
    }
    return out;
  }

  // The host's own exit code once it has ended by itself (after its callers).
  std::optional<int> WaitExit(Ms timeout) {
    const auto deadline = SteadyClock::now() + timeout;
    for (;;) {
      ReadLog(0ms);
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        while (ReadLog(0ms)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (SteadyClock::now() >= deadline) return std::nullopt;
      ReadLog(20ms);
    }
  }

 private:
  bool ReadLog(Ms wait) {
    pollfd p{log_fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(log_fd_, buf, sizeof buf);
    if (n <= 0) return false;
    log_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int log_fd_ = -1;
  int port_ = 0;
  bool reaped_ = false;
  std::string log_;
};

// What arrives from one byte source, and the screen it builds.
class ScreenFeed {
 public:
  explicit ScreenFeed(StreamCharset charset) : screen_(charset) {}
  virtual ~ScreenFeed() = default;

  const VtermScreen& screen() const { return screen_; }
  const std::string& received() const { return received_; }
  bool ended() const { return ended_; }
  SteadyClock::time_point last_arrival() const { return last_arrival_; }

  // Takes in what is there, waiting up to wait for the first bytes.
  void Pump(Ms wait) {
    if (ended_) return;
    const int fd = ReadFd();
    const bool file = GrowingFile();
    if (fd >= 0 && !file) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;
    }
    bool got = false;
    while (fd >= 0) {
      char buf[8192];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) {
        Take(std::string_view(buf, static_cast<std::size_t>(n)));
        got = true;
        if (static_cast<std::size_t>(n) < sizeof buf && !file) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // A file at its end has only not grown yet; anything else has ended.
      if (n == 0 && file) break;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      ended_ = true;
      break;
    }
    if (got) last_arrival_ = SteadyClock::now();
    else if (file || fd < 0) std::this_thread::sleep_for(wait);
  }

  // Pumps until done() holds; false at timeout or when the line has ended.
  bool WaitUntil(const std::function<bool(const VtermScreen&)>& done, Ms timeout) {
    const auto deadline = SteadyClock::now() + timeout;
    for (;;) {
      if (done(screen_)) return true;
      if (SteadyClock::now() >= deadline || ended_) break;
      Pump(20ms);
    }
    return done(screen_);
  }
  // The same, with a failure naming what never came.
  bool WaitFor(const std::function<bool(const VtermScreen&)>& done, std::string_view what,
               Ms timeout = kStateTimeout) {
    if (WaitUntil(done, timeout)) return true;
    ADD_FAILURE() << "the screen never showed " << what << (ended_ ? " (its line ended)" : "")
                  << "; it shows:\n"
                  << ScreenDump(screen_);
    return false;
  }
  bool WaitForText(std::string_view text, Ms timeout = kStateTimeout) {
    return WaitFor([&](const VtermScreen& s) { return ScreenShows(s, text); },
                   "\"" + std::string(text) + "\"", timeout);
  }

  // Pumps until nothing has arrived for quiet.
  void WaitQuiet(Ms quiet, Ms timeout = kStateTimeout) {
    const auto deadline = SteadyClock::now() + timeout;
    last_arrival_ = SteadyClock::now();
    while (!ended_ && SteadyClock::now() < deadline && SteadyClock::now() - last_arrival_ < quiet) {
      Pump(20ms);
    }
  }

 protected:
  virtual int ReadFd() const = 0;
  // Bytes as they arrived; the default feeds them to the screen unchanged.
  virtual void Take(std::string_view bytes) {
    received_.append(bytes);
    screen_.Feed(bytes);
  }
  void FeedScreen(std::string_view bytes) { screen_.Feed(bytes); }
  void Record(std::string_view bytes) { received_.append(bytes); }

  // A regular file is always readable: its end is only where it has grown to.
  virtual bool GrowingFile() const { return false; }

 private:
  VtermScreen screen_;
  std::string received_;
  bool ended_ = false;
  SteadyClock::time_point last_arrival_ = SteadyClock::now();
};

// A caller's telnet client that answers nothing: it shows the data bytes on
// a CP437 ANSI terminal.
class TelnetFeed : public ScreenFeed {
 public:
  TelnetFeed() : ScreenFeed(StreamCharset::kCp437) {}
  // The data bytes received: the stream with telnet commands taken out.
  const std::string& data() const { return data_; }

 protected:
  void Take(std::string_view bytes) override {
    Record(bytes);
    const std::string data = door::TelnetFilterFeed(telnet_, bytes);
    data_ += data;
    FeedScreen(data);
  }

 private:
  door::TelnetFilter telnet_;
  std::string data_;
};

// That caller on a plain TCP connection, sending keys as typed.
class TcpCaller : public TelnetFeed {
 public:
  explicit TcpCaller(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error("cannot connect to the door host");
    }
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  ~TcpCaller() override { HangUp(); }

  void Send(std::string_view keys) {
    while (!keys.empty() && fd_ >= 0) {
      const ssize_t n = send(fd_, keys.data(), keys.size(), MSG_NOSIGNAL);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      if (n <= 0) throw std::runtime_error("the connection to the door host is gone");
      keys.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void HangUp() { CloseIfOpen(fd_); }

 protected:
  int ReadFd() const override { return fd_; }

 private:
  int fd_ = -1;
};

// A descriptor someone else owns (a pty master, a pipe).
class FdFeed : public ScreenFeed {
 public:
  FdFeed(int fd, StreamCharset charset) : ScreenFeed(charset), fd_(fd) {}

 protected:
  int ReadFd() const override { return fd_; }

 private:
  int fd_;
};

// A file another process appends to (the host's console log of a node).
class FileFeed : public ScreenFeed {
 public:
  FileFeed(std::filesystem::path path, StreamCharset charset)
      : ScreenFeed(charset), path_(std::move(path)) {}
  ~FileFeed() override {
    if (file_fd_ >= 0) close(file_fd_);
  }

 protected:
  bool GrowingFile() const override { return true; }
  int ReadFd() const override {
    if (file_fd_ < 0) file_fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    return file_fd_;
  }

 private:
  std::filesystem::path path_;
  mutable int file_fd_ = -1;
};

}  // namespace kavro::test
