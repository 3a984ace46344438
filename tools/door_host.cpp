// door_host: does for one door what a BBS does, for development, demonstration
// and tests. It listens on a loopback TCP port; every caller who connects gets
// a node directory with a DOOR32.SYS and a door process started in the door's
// directory (so all nodes share one SCORES directory). The door either
// inherits the caller's socket, or is joined to the caller through its
// standard input and output (a pty or pipes), the two ways Linux BBSes do it.
//
//   door_host [--port N] [--door PATH] [--dir DOORDIR] [--mode MODE]
//             [--minutes N] [--name NAME] [--nodes N] [--callers N]
//
// MODE: door32 (default; -D<node>/DOOR32.SYS, comm type 2, socket inherited)
//       ns      (-N<node> -S<fd>, socket inherited)
//       stdio-pty, stdio-pipe   (-X with a DOOR32.SYS, caller on stdin/stdout)
//       type0-pty, type0-pipe   (DOOR32.SYS of comm type 0, no -X)
// --callers N ends the host after N callers have come and gone (for tests).
// Each line of the log on standard output is one event of one node.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum class Mode { kDoor32, kNodeSocket, kStdioPty, kStdioPipe, kType0Pty, kType0Pipe };

struct Options {
  int port = 2323;
  fs::path door = "kavro";
  fs::path dir = ".";
  Mode mode = Mode::kDoor32;
  int minutes = 60;
  std::string name;
  int nodes = 16;
  int callers = 0;  // 0: serve for ever
};

bool Joined(Mode m) { return m != Mode::kDoor32 && m != Mode::kNodeSocket; }
bool OnPty(Mode m) { return m == Mode::kStdioPty || m == Mode::kType0Pty; }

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

// Telnet toward the caller in the joined modes: the host speaks telnet, the
// door speaks plain bytes. Commands from the caller are dropped, IAC IAC is
// one 0xFF; toward the caller 0xFF is doubled.
class TelnetStripper {
 public:
  std::string Filter(const char* data, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      const auto b = static_cast<unsigned char>(data[i]);
      switch (state_) {
        case State::kData:
          if (b == 0xFF) state_ = State::kIac; else out.push_back(static_cast<char>(b));
          break;
        case State::kIac:
          if (b == 0xFF) { out.push_back('\xFF'); state_ = State::kData; }
          else if (b >= 0xFB && b <= 0xFE) state_ = State::kOption;
          else if (b == 0xFA) state_ = State::kSub;
          else state_ = State::kData;
          break;
        case State::kOption: state_ = State::kData; break;
        case State::kSub: if (b == 0xFF) state_ = State::kSubIac; break;
        case State::kSubIac: state_ = b == 0xF0 ? State::kData : State::kSub; break;
      }
    }
    return out;
  }

 private:
  enum class State { kData, kIac, kOption, kSub, kSubIac };
  State state_ = State::kData;
};

std::string EscapeIac(const char* data, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(data[i]);
    if (data[i] == '\xFF') out.push_back('\xFF');
  }
  return out;
}

void SendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ENOTSOCK) n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

struct Node {
  int number = 0;
  pid_t pid = -1;
  Fd caller;      // the caller's TCP connection (host side)
  Fd door_out;    // joined modes: what the door writes (pty master or pipe)
  Fd door_in;     // joined modes: where the caller's keys go (pty master dup or pipe)
  Fd door_err;    // the door's standard error, to see that nothing arrives
  TelnetStripper telnet;
  std::size_t stderr_bytes = 0;
};

void Log(const char* fmt, auto... args) {
  std::printf(fmt, args...);
  std::printf("\n");
  std::fflush(stdout);
}

void WriteDoor32(const fs::path& file, int comm_type, int handle, const std::string& name,
                 int minutes, int node) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << comm_type << "\r\n" << handle << "\r\n" << "57600\r\n" << "KAVRO door host\r\n"
      << node << "\r\n" << name << "\r\n" << name << "\r\n" << "20\r\n" << minutes << "\r\n"
      << "1\r\n" << node << "\r\n";
}

[[noreturn]] void ExecDoor(const Options& opt, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program = fs::absolute(opt.door).string();
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (chdir(opt.dir.c_str()) != 0) _exit(127);
  execv(program.c_str(), argv.data());
  _exit(127);
}

void RedirectTo(int fd, int target) {
  if (fd != target) dup2(fd, target);
}

std::optional<Node> StartNode(const Options& opt, int number, Fd caller) {
  Node node;
  node.number = number;
  const fs::path node_dir = fs::absolute(opt.dir) / "nodes" / std::to_string(number);
  fs::create_directories(node_dir);
  const fs::path drop = node_dir / "DOOR32.SYS";
  const std::string name = opt.name.empty() ? "Caller " + std::to_string(number) : opt.name;

  int err_pipe[2];
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return std::nullopt;
  node.door_err = Fd(err_pipe[0]);
  Fd err_write(err_pipe[1]);

  std::vector<std::string> args;
  if (!Joined(opt.mode)) {
    WriteDoor32(drop, 2, caller.get(), name, opt.minutes, number);
    if (opt.mode == Mode::kDoor32) args = {"-D" + drop.string()};
    else args = {"-N" + std::to_string(number), "-S" + std::to_string(caller.get())};
  } else {
    const bool x = opt.mode == Mode::kStdioPty || opt.mode == Mode::kStdioPipe;
    WriteDoor32(drop, x ? 2 : 0, 0, name, opt.minutes, number);
    args = {"-D" + drop.string()};
    if (x) args.push_back("-X");
  }

  Fd child_in, child_out;
  if (Joined(opt.mode)) {
    if (OnPty(opt.mode)) {
      int master = -1, slave = -1;
      winsize ws{25, 80, 0, 0};
      if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return std::nullopt;
      fcntl(master, F_SETFD, FD_CLOEXEC);
      fcntl(slave, F_SETFD, FD_CLOEXEC);
      node.door_out = Fd(master);
      node.door_in = Fd(dup(master));
      child_in = Fd(slave);
      child_out = Fd(dup(slave));
    } else {
      int to_door[2], from_door[2];
      if (pipe2(to_door, O_CLOEXEC) != 0 || pipe2(from_door, O_CLOEXEC) != 0) return std::nullopt;
      child_in = Fd(to_door[0]);
      node.door_in = Fd(to_door[1]);
      node.door_out = Fd(from_door[0]);
      child_out = Fd(from_door[1]);
    }
  }

  pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    int devnull = open("/dev/null", O_RDWR);
    if (Joined(opt.mode)) {
      if (OnPty(opt.mode)) {
        setsid();
        ioctl(child_in.get(), TIOCSCTTY, 0);
      }
      RedirectTo(child_in.get(), 0);
      RedirectTo(child_out.get(), 1);
    } else {
      RedirectTo(devnull, 0);
      RedirectTo(devnull, 1);
      // The socket is inherited under its own number, as a BBS hands it over.
      fcntl(caller.get(), F_SETFD, 0);
    }
    RedirectTo(err_write.get(), 2);
    ExecDoor(opt, args);
  }
  node.pid = pid;
  // A BBS keeps its own handle of the connection while the door runs, and
  // ends the call itself once the door has returned.
  node.caller = std::move(caller);
  Log("node %d: started pid %d (%s)", number, static_cast<int>(pid), drop.c_str());
  return node;
}

Options ParseOptions(int argc, char** argv) {
  Options opt;
  opt.door = fs::path(argv[0]).parent_path() / "kavro";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) { std::fprintf(stderr, "%s needs a value\n", a.c_str()); std::exit(2); }
      return argv[++i];
    };
    if (a == "--port") opt.port = std::atoi(value().c_str());
    else if (a == "--door") opt.door = value();
    else if (a == "--dir") opt.dir = value();
    else if (a == "--minutes") opt.minutes = std::atoi(value().c_str());
    else if (a == "--name") opt.name = value();
    else if (a == "--nodes") opt.nodes = std::atoi(value().c_str());
    else if (a == "--callers") opt.callers = std::atoi(value().c_str());
    else if (a == "--mode") {
      static const std::map<std::string, Mode> modes = {
          {"door32", Mode::kDoor32},       {"ns", Mode::kNodeSocket},
          {"stdio-pty", Mode::kStdioPty},  {"stdio-pipe", Mode::kStdioPipe},
          {"type0-pty", Mode::kType0Pty},  {"type0-pipe", Mode::kType0Pipe}};
      auto it = modes.find(value());
      if (it == modes.end()) { std::fprintf(stderr, "unknown mode\n"); std::exit(2); }
      opt.mode = it->second;
    } else {
      std::fprintf(stderr, "usage: door_host [--port N] [--door PATH] [--dir DOORDIR] "
                           "[--mode door32|ns|stdio-pty|stdio-pipe|type0-pty|type0-pipe] "
                           "[--minutes N] [--name NAME] [--nodes N] [--callers N]\n");
      std::exit(2);
    }
  }
  return opt;
}

Fd Listen(int port) {
  Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int one = 1;
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd.get(), 16) != 0) {
    std::fprintf(stderr, "door_host: cannot listen on 127.0.0.1:%d: %s\n", port, std::strerror(errno));
    std::exit(1);
  }
  return fd;
}

// Moves what one side has to the other; false when the reading side has ended.
bool Relay(Node& node, int from, bool from_caller) {
  char buf[4096];
  ssize_t n = read(from, buf, sizeof buf);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;
  if (from_caller) {
    std::string keys = node.telnet.Filter(buf, static_cast<std::size_t>(n));
    if (node.door_in && !keys.empty()) {
      [[maybe_unused]] ssize_t w = write(node.door_in.get(), keys.data(), keys.size());
    }
  } else {
    SendAll(node.caller.get(), EscapeIac(buf, static_cast<std::size_t>(n)));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  Options opt = ParseOptions(argc, argv);
  Fd listener = Listen(opt.port);
  Log("listening on 127.0.0.1:%d, door %s in %s", opt.port, opt.door.c_str(),
      fs::absolute(opt.dir).c_str());

  std::map<int, Node> nodes;  // by node number
  int finished = 0;
  while (opt.callers == 0 || finished < opt.callers) {
    std::vector<pollfd> set;
    set.push_back({listener.get(), POLLIN, 0});
    for (auto& [number, node] : nodes) {
      // With an inherited socket the door reads the caller; the host must not.
      if (node.caller && Joined(opt.mode)) set.push_back({node.caller.get(), POLLIN, 0});
      if (node.door_out) set.push_back({node.door_out.get(), POLLIN, 0});
      if (node.door_err) set.push_back({node.door_err.get(), POLLIN, 0});
    }
    poll(set.data(), set.size(), 100);

    for (const pollfd& p : set) {
      if (p.revents == 0) continue;
      if (p.fd == listener.get()) {
        Fd caller(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!caller) continue;
        int number = 1;
        while (nodes.count(number)) ++number;
        if (number > opt.nodes) {
          SendAll(caller.get(), "All nodes are busy.\r\n");
          continue;
        }
        if (auto node = StartNode(opt, number, std::move(caller))) nodes.emplace(number, std::move(*node));
        continue;
      }
      for (auto& [number, node] : nodes) {
        if (p.fd == node.caller.get() && !Relay(node, p.fd, true)) {
          // The caller hung up: the door sees its input end.
          Log("node %d: caller hung up", number);
          node.caller.reset();
          node.door_in.reset();
          if (OnPty(opt.mode)) node.door_out.reset();
        } else if (p.fd == node.door_out.get() && !Relay(node, p.fd, false)) {
          node.door_out.reset();
        } else if (p.fd == node.door_err.get()) {
          char buf[512];
          ssize_t n = read(p.fd, buf, sizeof buf);
          if (n <= 0) node.door_err.reset();
          else node.stderr_bytes += static_cast<std::size_t>(n);
        }
      }
    }

    for (auto it = nodes.begin(); it != nodes.end();) {
      int status = 0;
      if (waitpid(it->second.pid, &status, WNOHANG) == it->second.pid) {
        Node& node = it->second;
        // Drain what the door wrote last before the caller is let go.
        while (node.door_out && Relay(node, node.door_out.get(), false)) {
          pollfd p{node.door_out.get(), POLLIN, 0};
          if (poll(&p, 1, 0) <= 0) break;
        }
        if (WIFEXITED(status)) {
          Log("node %d: exited with code %d, %zu bytes on stderr", it->first, WEXITSTATUS(status),
              node.stderr_bytes);
        } else {
          Log("node %d: killed by signal %d", it->first, WTERMSIG(status));
        }
        if (node.caller) SendAll(node.caller.get(), "\r\nBack at the board. Goodbye.\r\n");
        ++finished;
        it = nodes.erase(it);
      } else {
        ++it;
      }
    }
  }
  return 0;
}
