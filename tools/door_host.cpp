// door_host: does for one door what a BBS does, for development, demonstration
// and tests. It listens on a loopback TCP port; every caller who connects gets
// a node directory with a DOOR32.SYS and a door process started in the door's
// directory (so all nodes share one SCORES directory). The door either
// inherits the caller's socket, or is joined to the caller through its
// standard input and output (a pty or pipes), the two ways Linux BBSes do it.
//
//   door_host [--port N] [--door PATH] [--dir DOORDIR] [--mode MODE]
//             [--minutes N] [--name NAME] [--nodes N] [--callers N] [--console-log]
//             [--utf8]
//
// MODE: door32 (default; -D<node dir>/DOOR32.SYS, comm type 2, socket inherited)
//       ns      (-N<node> -S<fd>, socket inherited)
//       stdio-pty, stdio-pipe   (-X with a DOOR32.SYS, caller on stdin/stdout)
//       type0-pty, type0-pipe   (DOOR32.SYS of comm type 0, no -X)
// --port 0 takes any free port; the first line of the log names it.
// --name is the caller's name in the drop file: %n stands for the node, %c
//   for the caller's number (1 for the first caller served, and so on).
// --callers N ends the host after N callers have come and gone (for tests).
// --console-log (socket modes): the door's standard output is a pty, as the
//   sysop's terminal would be, and what the door draws there is kept in
//   <dir>/nodes/<node>/CONSOLE.LOG.
// --utf8 passes -U: the callers' terminals read and send UTF-8 (a plain
//   telnet in a Linux terminal), and the door translates its CP437 for them.
// Each line of the log on standard output is one event.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "door/telnet_filter.h"

namespace {

namespace fs = std::filesystem;

enum class Mode { kDoor32, kNodeSocket, kStdioPty, kStdioPipe, kType0Pty, kType0Pipe };

struct Options {
  int port = 2323;
  fs::path door = "kavro";
  fs::path dir = ".";
  Mode mode = Mode::kDoor32;
  int minutes = 60;
  std::string name = "Caller %n";
  int nodes = 16;
  int callers = 0;  // 0: serve for ever
  bool console_log = false;
  bool utf8 = false;  // -U for every door
};

bool Joined(Mode m) { return m != Mode::kDoor32 && m != Mode::kNodeSocket; }
bool OnPty(Mode m) { return m == Mode::kStdioPty || m == Mode::kType0Pty; }

volatile std::sig_atomic_t stop_requested = 0;
extern "C" void OnStopSignal(int) { stop_requested = 1; }

// An owned descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

constexpr char kIac = '\xFF';
constexpr char kWill = '\xFB';
constexpr char kDo = '\xFD';
constexpr char kBinary = '\x00';
constexpr char kEcho = '\x01';
constexpr char kSuppressGoAhead = '\x03';

// What a BBS tells the caller's telnet client at login: we echo and there is
// no go-ahead, which is what takes a client out of its line-by-line mode (the
// door itself only announces binary and echo). When the host does the telnet
// for the door, it also asks for binary both ways, as CP437 needs all 8 bits.
std::string LoginNegotiation(bool host_speaks_telnet) {
  std::string out = {kIac, kWill, kEcho, kIac, kWill, kSuppressGoAhead};
  if (host_speaks_telnet) out += std::string{kIac, kWill, kBinary, kIac, kDo, kBinary};
  return out;
}

// The caller's keys for a door on standard input: telnet commands removed,
// and a telnet line end (CR LF or CR NUL) one CR, as a terminal's Enter is.
class CallerKeys {
 public:
  std::string Filter(std::string_view received) {
    const std::string data = kavro::door::TelnetFilterFeed(telnet_, received);
    std::string out;
    for (const char c : data) {
      if (after_cr_ && (c == '\n' || c == '\0')) {
        after_cr_ = false;
        continue;
      }
      after_cr_ = c == '\r';
      out.push_back(c);
    }
    return out;
  }

 private:
  kavro::door::TelnetFilter telnet_;
  bool after_cr_ = false;
};

std::string EscapeIac(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (const char c : data) {
    out.push_back(c);
    if (c == kIac) out.push_back(kIac);
  }
  return out;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the other side is gone; its end is noticed on reading
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Log(const char* fmt, auto... args) {
  std::printf(fmt, args...);
  std::printf("\n");
  std::fflush(stdout);
}

struct Node {
  int number = 0;
  int caller_number = 0;
  pid_t pid = -1;
  Fd caller;    // the caller's TCP connection (host side)
  Fd door_out;  // joined modes: what the door writes (pty master or pipe)
  Fd door_in;   // joined modes: where the caller's keys go (pty master dup or pipe)
  Fd door_err;  // the door's standard error, to see that nothing arrives
  Fd console;   // --console-log: the pty master of the door's standard output
  std::ofstream console_log;
  CallerKeys keys;
  std::size_t stderr_bytes = 0;
};

std::string CallerName(const Options& opt, int node, int caller) {
  std::string out;
  for (std::size_t i = 0; i < opt.name.size(); ++i) {
    if (opt.name[i] == '%' && i + 1 < opt.name.size() && (opt.name[i + 1] == 'n' || opt.name[i + 1] == 'c')) {
      out += std::to_string(opt.name[i + 1] == 'n' ? node : caller);
      ++i;
    } else {
      out.push_back(opt.name[i]);
    }
  }
  return out;
}

void WriteDoor32(const fs::path& file, int comm_type, int handle, const std::string& name,
                 int minutes, int node) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << comm_type << "\r\n"
      << handle << "\r\n"
      << "57600\r\n"
      << "KAVRO door host\r\n"
      << node << "\r\n"
      << name << "\r\n"
      << name << "\r\n"
      << "20\r\n"
      << minutes << "\r\n"
      << "1\r\n"
      << node << "\r\n";
}

// A pty in raw mode: the door, not a line discipline, sees every byte, and
// nothing is echoed or translated before the door has set its own modes.
bool OpenRawPty(Fd& master, Fd& slave) {
  int m = -1;
  int s = -1;
  termios raw{};
  cfmakeraw(&raw);
  winsize ws{25, 80, 0, 0};
  if (openpty(&m, &s, nullptr, &raw, &ws) != 0) return false;
  fcntl(m, F_SETFD, FD_CLOEXEC);
  fcntl(s, F_SETFD, FD_CLOEXEC);
  master = Fd(m);
  slave = Fd(s);
  return true;
}

[[noreturn]] void ExecDoor(const Options& opt, const std::string& program,
                           std::vector<std::string> args) {
  std::vector<char*> argv;
  std::string argv0 = program;
  argv.push_back(argv0.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (chdir(opt.dir.c_str()) != 0) _exit(127);
  execv(program.c_str(), argv.data());
  _exit(127);
}

std::optional<Node> StartNode(const Options& opt, int number, int caller_number, Fd caller) {
  Node node;
  node.number = number;
  node.caller_number = caller_number;
  const fs::path node_dir = fs::absolute(opt.dir) / "nodes" / std::to_string(number);
  std::error_code ec;
  fs::create_directories(node_dir, ec);
  const fs::path drop = node_dir / "DOOR32.SYS";
  const std::string name = CallerName(opt, number, caller_number);
  const std::string program = fs::absolute(opt.door).string();

  WriteAll(caller.get(), LoginNegotiation(Joined(opt.mode)));

  int err_pipe[2];
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return std::nullopt;
  node.door_err = Fd(err_pipe[0]);
  Fd err_write(err_pipe[1]);

  std::vector<std::string> args;
  if (!Joined(opt.mode)) {
    WriteDoor32(drop, 2, caller.get(), name, opt.minutes, number);
    if (opt.mode == Mode::kDoor32) {
      args = {"-D" + drop.string()};
    } else {
      args = {"-N" + std::to_string(number), "-S" + std::to_string(caller.get())};
    }
  } else {
    const bool x = opt.mode == Mode::kStdioPty || opt.mode == Mode::kStdioPipe;
    WriteDoor32(drop, x ? 2 : 0, 0, name, opt.minutes, number);
    args = {"-D" + drop.string()};
    if (x) args.push_back("-X");
  }
  if (opt.utf8) args.push_back("-U");

  Fd child_in, child_out;
  if (Joined(opt.mode)) {
    if (OnPty(opt.mode)) {
      Fd master;
      if (!OpenRawPty(master, child_in)) return std::nullopt;
      child_out = Fd(fcntl(child_in.get(), F_DUPFD_CLOEXEC, 0));
      node.door_in = Fd(fcntl(master.get(), F_DUPFD_CLOEXEC, 0));
      node.door_out = std::move(master);
    } else {
      int to_door[2], from_door[2];
      if (pipe2(to_door, O_CLOEXEC) != 0) return std::nullopt;
      child_in = Fd(to_door[0]);
      node.door_in = Fd(to_door[1]);
      if (pipe2(from_door, O_CLOEXEC) != 0) return std::nullopt;
      node.door_out = Fd(from_door[0]);
      child_out = Fd(from_door[1]);
    }
  } else if (opt.console_log) {
    Fd master;
    if (!OpenRawPty(master, child_out)) return std::nullopt;
    node.console = std::move(master);
    node.console_log.open(node_dir / "CONSOLE.LOG", std::ios::binary | std::ios::trunc);
  }

  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (Joined(opt.mode)) {
      if (OnPty(opt.mode)) {
        // The door leads its own session on the pty, so that closing the
        // master hangs it up as a modem line would.
        setsid();
        ioctl(child_in.get(), TIOCSCTTY, 0);
      }
      dup2(child_in.get(), 0);
      dup2(child_out.get(), 1);
    } else {
      dup2(devnull, 0);
      dup2(child_out ? child_out.get() : devnull, 1);
      // The socket is inherited under its own number, as a BBS hands it over.
      fcntl(caller.get(), F_SETFD, 0);
    }
    dup2(err_write.get(), 2);
    ExecDoor(opt, program, args);
  }
  node.pid = pid;
  // A BBS keeps its own handle of the connection while the door runs, and
  // ends the call itself once the door has returned.
  node.caller = std::move(caller);
  Log("node %d: caller %d started pid %d (%s)", number, caller_number, static_cast<int>(pid),
      drop.c_str());
  return node;
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: door_host [--port N] [--door PATH] [--dir DOORDIR] "
               "[--mode door32|ns|stdio-pty|stdio-pipe|type0-pty|type0-pipe] "
               "[--minutes N] [--name NAME] [--nodes N] [--callers N] [--console-log] [--utf8]\n");
  std::exit(2);
}

int NumberOption(const std::string& text) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 0 || v > 1'000'000) Usage();
  return static_cast<int>(v);
}

Options ParseOptions(int argc, char** argv) {
  Options opt;
  // The door beside the host, wherever the host was found (argv[0] has no
  // directory when a shell found it on the PATH).
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  opt.door = (ec ? fs::path(argv[0]) : self).parent_path() / "kavro";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (a == "--port") opt.port = NumberOption(value());
    else if (a == "--door") opt.door = value();
    else if (a == "--dir") opt.dir = value();
    else if (a == "--minutes") opt.minutes = NumberOption(value());
    else if (a == "--name") opt.name = value();
    else if (a == "--nodes") opt.nodes = NumberOption(value());
    else if (a == "--callers") opt.callers = NumberOption(value());
    else if (a == "--console-log") opt.console_log = true;
    else if (a == "--utf8") opt.utf8 = true;
    else if (a == "--mode") {
      static const std::map<std::string, Mode> modes = {
          {"door32", Mode::kDoor32},      {"ns", Mode::kNodeSocket},
          {"stdio-pty", Mode::kStdioPty}, {"stdio-pipe", Mode::kStdioPipe},
          {"type0-pty", Mode::kType0Pty}, {"type0-pipe", Mode::kType0Pipe}};
      const auto it = modes.find(value());
      if (it == modes.end()) Usage();
      opt.mode = it->second;
    } else {
      Usage();
    }
  }
  if (opt.port > 65535 || opt.nodes < 1) Usage();
  return opt;
}

Fd Listen(int port, int& bound_port) {
  Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int one = 1;
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd.get(), 16) != 0 ||
      getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::fprintf(stderr, "door_host: cannot listen on 127.0.0.1:%d: %s\n", port, std::strerror(errno));
    std::exit(1);
  }
  bound_port = ntohs(addr.sin_port);
  return fd;
}

// One read; nullopt once the descriptor has ended (end of file, hang-up, error).
std::optional<std::string> ReadSome(int fd) {
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::string();
    return std::nullopt;
  }
}

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

// What the door wrote: to the caller (joined modes, telnet-escaped) or to the
// console log. False once that side has ended.
bool TakeDoorOutput(Node& node, Fd& from) {
  const auto bytes = ReadSome(from.get());
  if (!bytes) {
    from.reset();
    return false;
  }
  if (&from == &node.console) {
    node.console_log.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    node.console_log.flush();
  } else if (node.caller) {
    WriteAll(node.caller.get(), EscapeIac(*bytes));
  }
  return true;
}

void TakeStderr(Node& node) {
  const auto bytes = ReadSome(node.door_err.get());
  if (!bytes) node.door_err.reset();
  else node.stderr_bytes += bytes->size();
}

// The door has ended: what it wrote last reaches its destination before the
// caller is let go.
void DrainAfterExit(Node& node) {
  for (Fd* fd : {&node.door_out, &node.console}) {
    while (*fd && Readable(fd->get()) && TakeDoorOutput(node, *fd)) {
    }
  }
  while (node.door_err && Readable(node.door_err.get())) TakeStderr(node);
}

void LogExit(const Node& node, int status) {
  if (WIFEXITED(status)) {
    Log("node %d: exited with code %d, %zu bytes on stderr", node.number, WEXITSTATUS(status),
        node.stderr_bytes);
  } else if (WIFSIGNALED(status)) {
    Log("node %d: killed by signal %d", node.number, WTERMSIG(status));
  }
}

// On SIGTERM or SIGINT every node is hung up, as a BBS going down does, and
// given a few seconds to end.
void HangUpAll(std::map<int, Node>& nodes) {
  for (auto& [number, node] : nodes) kill(node.pid, SIGHUP);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!nodes.empty()) {
    for (auto it = nodes.begin(); it != nodes.end();) {
      int status = 0;
      if (waitpid(it->second.pid, &status, WNOHANG) == it->second.pid) {
        LogExit(it->second, status);
        it = nodes.erase(it);
      } else {
        ++it;
      }
    }
    if (nodes.empty()) break;
    if (std::chrono::steady_clock::now() > deadline) {
      for (auto& [number, node] : nodes) {
        kill(node.pid, SIGKILL);
        waitpid(node.pid, nullptr, 0);
        Log("node %d: killed", number);
      }
      nodes.clear();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);

  const Options opt = ParseOptions(argc, argv);
  int port = 0;
  Fd listener = Listen(opt.port, port);
  Log("listening on 127.0.0.1:%d, door %s in %s", port, fs::absolute(opt.door).c_str(),
      fs::absolute(opt.dir).c_str());

  std::map<int, Node> nodes;  // by node number
  int finished = 0;
  int callers = 0;
  while ((opt.callers == 0 || finished < opt.callers) && !stop_requested) {
    std::vector<pollfd> set;
    set.push_back({listener.get(), POLLIN, 0});
    for (auto& [number, node] : nodes) {
      // With an inherited socket the door reads the caller; the host must not.
      if (node.caller && Joined(opt.mode)) set.push_back({node.caller.get(), POLLIN, 0});
      if (node.door_out) set.push_back({node.door_out.get(), POLLIN, 0});
      if (node.console) set.push_back({node.console.get(), POLLIN, 0});
      if (node.door_err) set.push_back({node.door_err.get(), POLLIN, 0});
    }
    // The timeout is how soon an ended door is noticed.
    if (poll(set.data(), set.size(), 50) < 0 && errno != EINTR) break;

    for (const pollfd& p : set) {
      if (p.revents == 0) continue;
      if (p.fd == listener.get()) {
        Fd caller(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!caller) continue;
        int number = 1;
        while (nodes.count(number)) ++number;
        if (number > opt.nodes) {
          WriteAll(caller.get(), "All nodes are busy.\r\n");
          continue;
        }
        if (auto node = StartNode(opt, number, ++callers, std::move(caller))) {
          nodes.emplace(number, std::move(*node));
        } else {
          Log("node %d: cannot start the door: %s", number, std::strerror(errno));
        }
        continue;
      }
      for (auto& [number, node] : nodes) {
        if (node.caller && p.fd == node.caller.get()) {
          const auto bytes = ReadSome(p.fd);
          if (bytes) {
            const std::string keys = node.keys.Filter(*bytes);
            if (node.door_in && !keys.empty()) WriteAll(node.door_in.get(), keys);
          } else {
            // The caller hung up: the door sees its input end (pipes) or its
            // terminal hang up (pty, once both master handles are closed).
            Log("node %d: caller hung up", number);
            node.caller.reset();
            node.door_in.reset();
            if (OnPty(opt.mode)) node.door_out.reset();
          }
        } else if (node.door_out && p.fd == node.door_out.get()) {
          TakeDoorOutput(node, node.door_out);
        } else if (node.console && p.fd == node.console.get()) {
          TakeDoorOutput(node, node.console);
        } else if (node.door_err && p.fd == node.door_err.get()) {
          TakeStderr(node);
        }
      }
    }

    for (auto it = nodes.begin(); it != nodes.end();) {
      int status = 0;
      Node& node = it->second;
      if (waitpid(node.pid, &status, WNOHANG) != node.pid) {
        ++it;
        continue;
      }
      DrainAfterExit(node);
      LogExit(node, status);
      if (node.caller) WriteAll(node.caller.get(), "\r\nBack at the board. Goodbye.\r\n");
      ++finished;
      it = nodes.erase(it);
    }
  }
  if (stop_requested) HangUpAll(nodes);
  return 0;
}
