// door_host: does for one door what a BBS does, for development, demonstration
// and tests. It listens on a loopback TCP port; every caller who connects gets
// a node directory with a DOOR32.SYS and a door process started in the door's
// directory (so all nodes share one SCORES directory). The door either
// inherits the caller's socket, or is joined to the caller through its
// standard input and output (a pty or pipes), the two ways Linux BBSes do it.
//
//   door_host [--port N] [--door PATH] [--dir DOORDIR] [--mode MODE]
//             [--drop-file door32|door-sys|dorinfo] [--minutes N] [--name NAME]
//             [--nodes N] [--callers N] [--console-log] [--utf8] [--line-ends-as-sent]
//             [--nonblocking] [--hand-over-nonblocking] [--send-buffer BYTES]
//             [--console-unread]
//
// MODE: door32 (default; -D<node dir>/DOOR32.SYS, comm type 2, socket inherited)
//       ns      (-N<node> -S<fd>, socket inherited)
//       inetd   (the socket as descriptor 0, as inetd-style hosts pass it:
//                DOOR32.SYS naming handle 0; standard output as in door32)
//       inetd-ns (the same with -N<node> -S0)
//       stdio-pty, stdio-pipe   (-X with a DOOR32.SYS, caller on stdin/stdout)
//       type0-pty, type0-pipe   (DOOR32.SYS of comm type 0, no -X)
// --drop-file door-sys or dorinfo writes DOOR.SYS or DORINFO1.DEF instead of
//   DOOR32.SYS, as older boards do, with the caller on COM1: (with the stdio
//   modes that is what -X overrides; in the socket modes the door is left to
//   find that COM1 is no connection of its own).
// --line-ends-as-sent (stdio modes): the caller's line ends reach the door as
//   the client sent them (CR LF, CR NUL), as boards that pass the telnet
//   stream through do; by default they are folded to one CR.
// --nonblocking (socket modes): the host's own handle of the connection is
//   made non-blocking while the door runs, again every 50 ms, as a board's
//   own thread may do at any time; the door shares that file status.
// --hand-over-nonblocking (socket modes): the connection is non-blocking when
//   the door starts, and the host leaves it so.
// --console-unread (socket modes): the door's standard output is a pty, as
//   the sysop's terminal would be, that nobody reads (a console left alone).
// --send-buffer BYTES: the socket buffer for what is sent to each caller
//   (SO_SNDBUF), so a caller who stops reading soon holds the door up.
// After each door's end the log says how the connection came back ("handed
// back blocking" or "non-blocking", and how it was at the start); with
// --nonblocking that is as the host last set it.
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

#include "door/transport/telnet_filter.h"

namespace {

namespace fs = std::filesystem;

enum class Mode { kDoor32, kNodeSocket, kInetd, kInetdNodeSocket, kStdioPty, kStdioPipe, kType0Pty, kType0Pipe };
enum class DropFile { kDoor32, kDoorSys, kDorinfo };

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
  bool console_unread = false;
  bool utf8 = false;  // -U for every door
  DropFile drop_file = DropFile::kDoor32;
  bool line_ends_as_sent = false;
  bool nonblocking = false;
  bool hand_over_nonblocking = false;
  int send_buffer = 0;  // 0: the system's
};

bool OnStdin(Mode m) { return m == Mode::kInetd || m == Mode::kInetdNodeSocket; }
bool Joined(Mode m) { return m != Mode::kDoor32 && m != Mode::kNodeSocket && !OnStdin(m); }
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
// and a telnet line end (CR LF or CR NUL) one CR, as a terminal's Enter is,
// unless the line ends are to go through as sent.
class CallerKeys {
 public:
  std::string Filter(std::string_view received, bool fold_line_ends) {
    const std::string data = kavro::door::TelnetFilterFeed(telnet_, received);
    if (!fold_line_ends) return data;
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
  Fd unread_console;  // --console-unread: the pty master nobody reads
  CallerKeys keys;
  std::size_t stderr_bytes = 0;
  int caller_flags = 0;  // the connection's file status flags at the door's start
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

// DOOR.SYS: 52 lines; what a door reads of it is the port (line 1), the node
// (4), the baud rate (5), the name (10), the security level (15), the time
// left in seconds (18), the graphics mode (20), the user record (26) and the
// alias (36).
void WriteDoorSys(const fs::path& file, const std::string& name, int minutes, int node) {
  std::vector<std::string> lines(52);
  lines[0] = "COM1:";
  lines[1] = "57600";
  lines[2] = "8";
  lines[3] = std::to_string(node);
  lines[4] = "57600";
  lines[5] = "Y";
  lines[6] = "Y";
  lines[7] = "Y";
  lines[8] = "Y";
  lines[9] = name;
  lines[10] = "Door Host";
  lines[14] = "20";
  lines[17] = std::to_string(minutes * 60);
  lines[18] = std::to_string(minutes);
  lines[19] = "GR";
  lines[20] = "25";
  lines[25] = "1";
  lines[35] = name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) out << line << "\r\n";
}

// DORINFO1.DEF: 13 lines; the door reads the port (4), the baud rate (5),
// first and last name (7, 8), graphics (10), security level (11) and the
// minutes left (12).
void WriteDorinfo(const fs::path& file, const std::string& name, int minutes) {
  const std::size_t space = name.find(' ');
  const std::string first = name.substr(0, space);
  const std::string last = space == std::string::npos ? "" : name.substr(space + 1);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (const std::string& line :
       {std::string("KAVRO door host"), std::string("SYSOP"), std::string(""), std::string("COM1"),
        std::string("57600 BAUD,N,8,1"), std::string("0"), first, last, std::string("Door Host"),
        std::string("1"), std::string("20"), std::to_string(minutes), std::string("-1")}) {
    out << line << "\r\n";
  }
}

// The node's drop file as the options ask; its path.
fs::path WriteDropFile(const Options& opt, const fs::path& node_dir, int comm_type, int handle,
                       const std::string& name, int node) {
  switch (opt.drop_file) {
    case DropFile::kDoorSys:
      WriteDoorSys(node_dir / "DOOR.SYS", name, opt.minutes, node);
      return node_dir / "DOOR.SYS";
    case DropFile::kDorinfo:
      WriteDorinfo(node_dir / "DORINFO1.DEF", name, opt.minutes);
      return node_dir / "DORINFO1.DEF";
    case DropFile::kDoor32: break;
  }
  WriteDoor32(node_dir / "DOOR32.SYS", comm_type, handle, name, opt.minutes, node);
  return node_dir / "DOOR32.SYS";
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
  fs::path drop;
  const std::string name = CallerName(opt, number, caller_number);
  const std::string program = fs::absolute(opt.door).string();

  WriteAll(caller.get(), LoginNegotiation(Joined(opt.mode)));

  int err_pipe[2];
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return std::nullopt;
  node.door_err = Fd(err_pipe[0]);
  Fd err_write(err_pipe[1]);

  std::vector<std::string> args;
  if (!Joined(opt.mode)) {
    const int handle = OnStdin(opt.mode) ? 0 : caller.get();
    drop = WriteDropFile(opt, node_dir, 2, handle, name, number);
    if (opt.mode == Mode::kDoor32 || opt.mode == Mode::kInetd) {
      args = {"-D" + drop.string()};
    } else {
      args = {"-N" + std::to_string(number), "-S" + std::to_string(handle)};
    }
  } else {
    const bool x = opt.mode == Mode::kStdioPty || opt.mode == Mode::kStdioPipe;
    drop = WriteDropFile(opt, node_dir, x ? 2 : 0, 0, name, number);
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
  } else if (opt.console_unread) {
    Fd master;
    if (!OpenRawPty(master, child_out)) return std::nullopt;
    node.unread_console = std::move(master);
  } else if (opt.console_log) {
    Fd master;
    if (!OpenRawPty(master, child_out)) return std::nullopt;
    node.console = std::move(master);
    node.console_log.open(node_dir / "CONSOLE.LOG", std::ios::binary | std::ios::trunc);
  }

  if (!Joined(opt.mode) && (opt.nonblocking || opt.hand_over_nonblocking)) {
    fcntl(caller.get(), F_SETFL, fcntl(caller.get(), F_GETFL) | O_NONBLOCK);
  }
  node.caller_flags = fcntl(caller.get(), F_GETFL);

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
    } else if (OnStdin(opt.mode)) {
      dup2(caller.get(), 0);  // dup2 leaves close-on-exec off
      dup2(child_out ? child_out.get() : devnull, 1);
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
               "[--mode door32|ns|inetd|inetd-ns|stdio-pty|stdio-pipe|type0-pty|type0-pipe] "
               "[--drop-file door32|door-sys|dorinfo] [--minutes N] [--name NAME] [--nodes N] "
               "[--callers N] [--console-log] [--utf8] [--line-ends-as-sent] [--nonblocking] "
               "[--hand-over-nonblocking] [--send-buffer BYTES] [--console-unread]\n");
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
    else if (a == "--console-unread") opt.console_unread = true;
    else if (a == "--utf8") opt.utf8 = true;
    else if (a == "--line-ends-as-sent") opt.line_ends_as_sent = true;
    else if (a == "--nonblocking") opt.nonblocking = true;
    else if (a == "--hand-over-nonblocking") opt.hand_over_nonblocking = true;
    else if (a == "--send-buffer") opt.send_buffer = NumberOption(value());
    else if (a == "--drop-file") {
      static const std::map<std::string, DropFile> files = {
          {"door32", DropFile::kDoor32}, {"door-sys", DropFile::kDoorSys}, {"dorinfo", DropFile::kDorinfo}};
      const auto it = files.find(value());
      if (it == files.end()) Usage();
      opt.drop_file = it->second;
    }
    else if (a == "--mode") {
      static const std::map<std::string, Mode> modes = {
          {"door32", Mode::kDoor32},      {"ns", Mode::kNodeSocket},
          {"inetd", Mode::kInetd},        {"inetd-ns", Mode::kInetdNodeSocket},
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

// The longest accept queue the system allows: callers who connect at once
// all wait there until the host takes them.
int ListenBacklog() {
  int backlog = SOMAXCONN;
  std::ifstream limit("/proc/sys/net/core/somaxconn");
  int system = 0;
  if (limit >> system && system > backlog) backlog = system;
  return backlog;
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
      listen(fd.get(), ListenBacklog()) != 0 ||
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
    if (node.caller) {
      const int flags = fcntl(node.caller.get(), F_GETFL);
      Log("node %d: handed back %s (%s at the start)", node.number,
          flags & O_NONBLOCK ? "non-blocking" : "blocking",
          node.caller_flags & O_NONBLOCK ? "non-blocking" : "blocking");
    }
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
    if (opt.nonblocking && !Joined(opt.mode)) {
      for (auto& [number, node] : nodes) {
        if (!node.caller) continue;
        const int flags = fcntl(node.caller.get(), F_GETFL);
        if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(node.caller.get(), F_SETFL, flags | O_NONBLOCK);
      }
    }
    // The timeout is how soon an ended door is noticed.
    if (poll(set.data(), set.size(), 50) < 0 && errno != EINTR) break;

    for (const pollfd& p : set) {
      if (p.revents == 0) continue;
      if (p.fd == listener.get()) {
        Fd caller(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!caller) continue;
        if (opt.send_buffer > 0) {
          setsockopt(caller.get(), SOL_SOCKET, SO_SNDBUF, &opt.send_buffer, sizeof opt.send_buffer);
        }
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
            const std::string keys = node.keys.Filter(*bytes, !opt.line_ends_as_sent);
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
