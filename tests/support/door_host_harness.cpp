/*
 * Starts the door host as a child process, follows its log through a pipe, and plays callers
 * against it whose received bytes build an emulated screen. A wait on a screen calls Pump in a
 * loop; Pump reads from the descriptor the subclass supplies and passes the bytes to its Take,
 * which records them and feeds the screen. Nothing here reads in the background, so log and
 * screens advance only while a test calls into these methods. The Host constructor returns once
 * the log has named the port, so callers can connect right after it.
 */
#include "tests/support/door_host_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <thread>

namespace kavro::test {

// Each row is searched by itself, so text that wraps from one row to the next is not found.
bool ScreenShows(const VtermScreen& screen, std::string_view text) {
  for (int row = 1; row <= screen.rows(); ++row) {
    if (screen.RowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

bool RowShows(const VtermScreen& screen, int row, std::string_view text) {
  return screen.RowText(row).find(text) != std::string::npos;
}

// Only the first occurrence of label counts, and a digit must follow it directly: "Moves: 12 "
// with label "Moves: " gives 12, while "Moves:  12" with the same label gives nullopt.
std::optional<int> NumberAfter(std::string_view row, std::string_view label) {
  const std::size_t at = row.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t i = at + label.size();
  if (i >= row.size() || row[i] < '0' || row[i] > '9') return std::nullopt;
  int value = 0;
  for (; i < row.size() && row[i] >= '0' && row[i] <= '9'; ++i) value = value * 10 + (row[i] - '0');
  return value;
}

std::optional<int> ShownMoves(const VtermScreen& screen) { return NumberAfter(screen.RowText(24), "Moves: "); }

// Matches do not overlap: "aaa" holds "aa" once. An empty needle counts as 0; without that test
// the search would never move forward.
std::size_t Occurrences(std::string_view haystack, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = haystack.find(needle); !needle.empty() && at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// Reports the first differing cell of a row with both rows' text, and stops after eight such rows
// to keep a failure message short. The width is taken from a, so both screens should have the same
// size.
std::string ScreenDiff(const VtermScreen& a, const VtermScreen& b, int rows) {
  std::string out;
  int reported = 0;
  for (int row = 1; row <= rows && reported < 8; ++row) {
    for (int column = 1; column <= a.columns(); ++column) {
      const ScreenCell x = a.CellAt(column, row);
      const ScreenCell y = b.CellAt(column, row);
      if (x == y) continue;
      out += "row " + std::to_string(row) + " column " + std::to_string(column) + ": ch " + std::to_string(x.ch) + "/" +
             std::to_string(y.ch) + " fg " + std::to_string(x.fg) + "/" + std::to_string(y.fg) + " bg " +
             std::to_string(x.bg) + "/" + std::to_string(y.bg) + (x.blink != y.blink ? " blink differs" : "") +
             "\n  [" + a.RowText(row) + "]\n  [" + b.RowText(row) + "]\n";
      ++reported;
      break;  // one difference a row is enough to show it
    }
  }
  return out;
}

std::string ScreenDump(const VtermScreen& screen) {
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

std::string FastDoorProgram() { return TestProgram("host_fast_door"); }

std::map<std::string, std::string> FastDoorEnv() { return {{"KAVRO_CLOCK_SCALE", std::to_string(kFastDoorScale)}}; }

HostConfig WithFastDoor(HostConfig config) {
  config.door = FastDoorProgram();
  // merge keeps keys that are already there, so a KAVRO_CLOCK_SCALE the test put in config.env
  // wins over the fast door's.
  config.env.merge(FastDoorEnv());
  return config;
}

Host::Host(const std::filesystem::path& door_dir, const HostConfig& config) {
  // With port 0 the system picks a free port, so tests running side by side do not collide; the
  // number is read back from the log below.
  std::vector<std::string> args = {"--port",    "0",
                                   "--door",    config.door,
                                   "--dir",     door_dir.string(),
                                   "--mode",    config.mode,
                                   "--minutes", std::to_string(config.minutes),
                                   "--callers", std::to_string(config.callers),
                                   "--nodes",   std::to_string(config.nodes),
                                   "--per-ip",  std::to_string(config.per_ip)};
  if (!config.name.empty()) args.insert(args.end(), {"--name", config.name});
  if (config.console_log) args.push_back("--console-log");
  args.insert(args.end(), config.extra_args.begin(), config.extra_args.end());
  int log_pipe[2];
  // Close-on-exec keeps both pipe ends out of the program the child execs. The copy dup2 makes on
  // descriptor 1 does not carry the flag, so the log itself survives the exec.
  if (pipe2(log_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(log_pipe[1], 1);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    // Comes before ExecProgram adds config.env, so a value from the test's own environment is
    // dropped but one the config gives still arrives.
    unsetenv("KAVRO_CHARSET");
    if (config.system_log != nullptr && !UseCatcherAsDevLog(*config.system_log)) (void)!write(1, "nolog\n", 6);
    ExecProgram(TestProgram("door_host"), args, config.env);
  }
  // While the parent held this end open, a read could never report that the log had ended, and a
  // host that died early would cost the full timeout.
  close(log_pipe[1]);
  log_fd_ = log_pipe[0];
  // An empty line, from a timeout or a log that ended, fails the search below and throws with
  // whatever was logged.
  const std::string line = WaitForLog("listening on 127.0.0.1:", kStateTimeout);
  const std::size_t at = line.find("127.0.0.1:");
  if (at == std::string::npos) throw std::runtime_error("door_host did not start: " + log_);
  port_ = std::atoi(line.c_str() + at + 10);
}

Host::~Host() {
  if (!reaped_) {
    kill(pid_, SIGTERM);
    // WaitExit goes on reading the log, so the host cannot get stuck on a full pipe while it shuts
    // down; this is why the pipe is closed last.
    if (!WaitExit(10s)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  close(log_fd_);
}

// Searches the whole log each time, so a line that came before the call is found at once. A match
// counts only when its newline has arrived too; until then the loop reads on.
std::string Host::WaitForLog(std::string_view text, Ms timeout) {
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

std::vector<std::pair<int, int>> Host::ExitCodes() const {
  std::vector<std::pair<int, int>> out;
  // The pattern runs to the end of the message, so a line that has only half arrived is not
  // counted.
  static const std::regex line(R"(node (\d+): exited with code (\d+), (\d+) bytes on stderr)");
  for (auto it = std::sregex_iterator(log_.begin(), log_.end(), line); it != std::sregex_iterator(); ++it) {
    out.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
  }
  return out;
}

// On nullopt the host is left running, unlike Child::WaitExit, which kills. A host ended by a
// signal gives -1.
std::optional<int> Host::WaitExit(Ms timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  for (;;) {
    ReadLog(0ms);
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Once reaped, the pid may belong to another process; this flag keeps Signal and the
      // destructor from signalling it.
      reaped_ = true;
      while (ReadLog(0ms)) {
      }
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (SteadyClock::now() >= deadline) return std::nullopt;
    ReadLog(20ms);
  }
}

void Host::DrainLog() {
  while (ReadLog(0ms)) {
  }
}

void Host::Signal(int sig) {
  if (!reaped_) kill(pid_, sig);
}

// One read of up to 4096 bytes. False means nothing came in time or the log has ended; callers
// that loop on it stop in both cases.
bool Host::ReadLog(Ms wait) {
  pollfd p{log_fd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
  char buf[4096];
  const ssize_t n = read(log_fd_, buf, sizeof buf);
  if (n <= 0) return false;
  log_.append(buf, static_cast<std::size_t>(n));
  return true;
}

void ScreenFeed::Pump(Ms wait) {
  if (ended_) return;
  const int fd = ReadFd();
  const bool file = GrowingFile();
  // poll reports a regular file as ready even at its end, so a file is read directly and the wait
  // happens in the sleep at the bottom.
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
      // A short read means the line is drained for now; a file is read on until it returns 0.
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
  if (got)
    last_arrival_ = SteadyClock::now();
  else if (file || fd < 0)
    std::this_thread::sleep_for(wait);
}

// done is tried before the clock and the end of the line are looked at, so a screen that already
// fits passes even with a zero timeout. It may run many times and should have no side effects.
bool ScreenFeed::WaitUntil(const std::function<bool(const VtermScreen&)>& done, Ms timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  for (;;) {
    if (done(screen_)) return true;
    if (SteadyClock::now() >= deadline || ended_) break;
    Pump(20ms);
  }
  return done(screen_);
}

bool ScreenFeed::WaitFor(const std::function<bool(const VtermScreen&)>& done, std::string_view what, Ms timeout) {
  if (WaitUntil(done, timeout)) return true;
  // ADD_FAILURE records the failure but does not leave the test, so callers must check the result
  // before going on.
  ADD_FAILURE() << "the screen never showed " << what << (ended_ ? " (its line ended)" : "") << "; it shows:\n"
                << ScreenDump(screen_);
  return false;
}

bool ScreenFeed::WaitForText(std::string_view text, Ms timeout) {
  return WaitFor([&](const VtermScreen& s) { return ScreenShows(s, text); }, "\"" + std::string(text) + "\"", timeout);
}

void ScreenFeed::WaitQuiet(Ms quiet, Ms timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  // Quiet is counted from this call; an older arrival time would let the loop end without pumping
  // at all.
  last_arrival_ = SteadyClock::now();
  while (!ended_ && SteadyClock::now() < deadline && SteadyClock::now() - last_arrival_ < quiet) {
    Pump(20ms);
  }
}

void ScreenFeed::Take(std::string_view bytes) {
  received_.append(bytes);
  screen_.Feed(bytes);
}

// received() keeps the raw stream, while data() and the screen get it without telnet commands.
void TelnetFeed::Take(std::string_view bytes) {
  Record(bytes);
  const std::string data = door::TelnetFilterFeed(telnet_, bytes);
  data_ += data;
  FeedScreen(data);
  // The replies are taken even when this caller does not answer, so they do not pile up in the
  // terminal.
  if (const std::string replies = TakeReplies(); answers_ && !replies.empty()) Answer(replies);
}

SocketCaller::SocketCaller(int fd) : fd_(fd) { ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK); }

void SocketCaller::Send(std::string_view keys) { WriteAll(fd_, keys); }

namespace {

// A non-blocking connection to the host's telnet port on loopback;
// receive_buffer > 0 is set as SO_RCVBUF before it connects.
int ConnectToHost(int port, int receive_buffer) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && receive_buffer > 0) {
    // Must precede connect, because TCP settles its window scaling in the handshake.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot connect to the door host");
  }
  // Set after connect, which would otherwise return before the connection stands and count as
  // failed.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

}  // namespace

TcpCaller::TcpCaller(int port, StreamCharset charset) : TelnetFeed(charset, true), fd_(ConnectToHost(port, 0)) {}

TcpCaller::TcpCaller(int port, int receive_buffer) : fd_(ConnectToHost(port, receive_buffer)) {}

// Retries without a time limit while the host takes nothing; Offer is the variant that gives up.
// After HangUp the keys are dropped silently.
void TcpCaller::Send(std::string_view keys) {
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

// stall limits each single wait, not the whole call: it starts afresh whenever some bytes have
// gone. A broken connection also just ends the loop with the count so far.
std::size_t Offer(int fd, std::string_view bytes, Ms stall) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) break;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(stall.count())) <= 0) break;
  }
  return sent;
}

FileFeed::~FileFeed() {
  if (file_fd_ >= 0) close(file_fd_);
}

// Opens on first use and tries again at each Pump until the other process has created the file.
// The descriptor is then kept, so its offset marks what has been read.
int FileFeed::ReadFd() const {
  if (file_fd_ < 0) file_fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  return file_fd_;
}

}  // namespace kavro::test
