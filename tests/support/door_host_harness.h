#pragma once
// Runs KAVRO the way a board does, through host/ (door_host): a door directory
// in a temporary directory, the host as a child process whose log the test
// reads, and callers on real TCP connections whose screens a terminal
// emulator builds from the bytes they receive. Every wait is for a state
// (a log line, a screen text, a quiet line), never a fixed sleep.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/transport/telnet_filter.h"
#include "tests/support/door_directory.h"
#include "tests/support/door_process.h"
#include "tests/support/log_catcher.h"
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

bool ScreenShows(const VtermScreen& screen, std::string_view text);
bool RowShows(const VtermScreen& screen, int row, std::string_view text);

// The number shown straight after label in row; nullopt when there is none.
std::optional<int> NumberAfter(std::string_view row, std::string_view label);

// The move counter of the play screen's status row; nullopt when not shown.
std::optional<int> ShownMoves(const VtermScreen& screen);

std::size_t Occurrences(std::string_view haystack, std::string_view needle);

// Cell-by-cell differences of rows 1..rows of two screens; empty when equal.
std::string ScreenDiff(const VtermScreen& a, const VtermScreen& b, int rows);

// The rows of a screen for a test log, art bytes shown as '#'.
std::string ScreenDump(const VtermScreen& screen);

struct HostConfig {
  std::string mode = "door32";
  std::string door = KAVRO_BINARY;
  int minutes = 60;
  std::string name;  // empty: the host's own ("Caller <node>")
  int callers = 1;   // the host ends after this many callers have come and gone
  int nodes = 16;
  bool console_log = false;
  int per_ip = 0;                          // --per-ip: no limit, as every test caller comes from 127.0.0.1
  std::vector<std::string> extra_args;     // further door_host options
  std::map<std::string, std::string> env;  // KAVRO_CHARSET is unset unless given here
  // The host and its doors log to this catcher instead of the machine's
  // logger; the host's log then begins "nolog" where that cannot be.
  const LogCatcher* system_log = nullptr;
};

// KAVRO on a clock kFastDoorScale times faster (tests/programs/host_fast_door):
// for tests where the real binary is not the point, the 80 ms frames of the
// animations pass in 8 ms. The idle limit (300 s) still leaves 30 s.
inline constexpr int kFastDoorScale = 10;
std::string FastDoorProgram();
std::map<std::string, std::string> FastDoorEnv();
// The config with the fast door in place of the real one.
HostConfig WithFastDoor(HostConfig config);

// host/ (door_host) as a child process, its log on a pipe.
class Host {
 public:
  Host(const std::filesystem::path& door_dir, const HostConfig& config);
  // A host still running is stopped as a board going down is: its doors hung
  // up, then ended.
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  int port() const { return port_; }
  const std::string& log() const { return log_; }

  // The first log line (whole) that contains text, from the start of the log;
  // empty if none arrived within timeout.
  std::string WaitForLog(std::string_view text, Ms timeout);

  // Exit codes logged so far, by node, in logging order.
  std::vector<std::pair<int, int>> ExitCodes() const;

  // The host's own exit code once it has ended by itself (after its callers).
  std::optional<int> WaitExit(Ms timeout);

  // Sends sig to the host itself (SIGSTOP, SIGCONT: a board too busy to accept).
  void Signal(int sig);

  // Reads what the host has logged so far, without waiting: a test that
  // keeps the host busy reads its log meanwhile, or the host waits on it.
  void DrainLog();

 private:
  bool ReadLog(Ms wait);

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
  void Pump(Ms wait);

  // Pumps until done() holds; false at timeout or when the line has ended.
  bool WaitUntil(const std::function<bool(const VtermScreen&)>& done, Ms timeout);
  // The same, with a failure naming what never came.
  bool WaitFor(const std::function<bool(const VtermScreen&)>& done, std::string_view what, Ms timeout = kStateTimeout);
  bool WaitForText(std::string_view text, Ms timeout = kStateTimeout);

  // Pumps until nothing has arrived for quiet.
  void WaitQuiet(Ms quiet, Ms timeout = kStateTimeout);

 protected:
  virtual int ReadFd() const = 0;
  // Bytes as they arrived; the default feeds them to the screen unchanged.
  virtual void Take(std::string_view bytes);
  void FeedScreen(std::string_view bytes) { screen_.Feed(bytes); }
  // What the terminal answered to what it was fed (cursor reports).
  std::string TakeReplies() { return screen_.TakeReplies(); }
  // What the terminal answers to what it was fed (cursor reports), taken.
  std::string TakeScreenReplies() { return screen_.TakeReplies(); }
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
  // A terminal that reads `charset`; one that `answers` sends back what it
  // answers (the cursor reports the door's character-set question asks for).
  TelnetFeed(StreamCharset charset, bool answers) : ScreenFeed(charset), answers_(answers) {}
  // The data bytes received: the stream with telnet commands taken out.
  const std::string& data() const { return data_; }

 protected:
  void Take(std::string_view bytes) override;
  virtual void Answer(std::string_view) {}

 private:
  door::TelnetFilter telnet_;
  std::string data_;
  bool answers_ = false;
};

// That caller on a plain TCP connection, sending keys as typed.
class TcpCaller : public TelnetFeed {
 public:
  // receive_buffer > 0: SO_RCVBUF of the caller's socket, set before it connects.
  explicit TcpCaller(int port, int receive_buffer = 0);
  // A caller whose terminal reads `charset` and answers the door's question.
  TcpCaller(int port, StreamCharset charset);
  ~TcpCaller() override { HangUp(); }

  void Send(std::string_view keys);
  void HangUp() { CloseIfOpen(fd_); }
  int fd() const { return fd_; }

 protected:
  int ReadFd() const override { return fd_; }
  void Answer(std::string_view replies) override { Send(replies); }

 private:
  int fd_ = -1;
};

// Sends bytes on the non-blocking fd for as long as the other side takes
// them; returns how many went before none went for stall (or all of them).
std::size_t Offer(int fd, std::string_view bytes, Ms stall);

// That caller on its end of a socketpair (the door has the other), read
// without blocking.
class SocketCaller : public TelnetFeed {
 public:
  explicit SocketCaller(int fd);
  void Send(std::string_view keys);

 protected:
  int ReadFd() const override { return fd_; }

 private:
  int fd_;
};

// The end of a caller's game: Q, "N" at "Play again?", Enter at the
// scoreboard. False when a screen did not come.
template <typename Caller>
bool QuitAndLeaveTheScoreboard(Caller& caller) {
  caller.Send("Q");
  if (!caller.WaitForText(kPlayAgainText)) return false;
  caller.Send("N");
  if (!caller.WaitForText(kScoreboardTitle)) return false;
  caller.Send("\r");
  return true;
}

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
  FileFeed(std::filesystem::path path, StreamCharset charset) : ScreenFeed(charset), path_(std::move(path)) {}
  ~FileFeed() override;

 protected:
  bool GrowingFile() const override { return true; }
  int ReadFd() const override;

 private:
  std::filesystem::path path_;
  mutable int file_fd_ = -1;
};

}  // namespace kavro::test
