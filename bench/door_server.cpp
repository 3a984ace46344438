// door_server: the door host as a door server, beside telnet.
//
// One door host (`door_host --port 0 --rlogin 0 --ssh 0`, the door in its
// default door32 mode) takes calls one after another by telnet, by RLogin
// (a board's handshake) and by SSH (a libssh client, user name only, with a
// pty and a shell request), each client answering the door's character-set
// question as soon as it comes. Measured for every call, median and p90:
//   - connect to the door's first words (its character-set question): the
//     login and the door's start;
//   - connect to the first screen (the title's clear-screen, once the
//     question is answered).
// Then N SSH callers at once, each drained until quiet, for the host's
// memory per SSH caller (VmRSS with the N at their title screens, less
// VmRSS before, over N), beside N telnet and N RLogin callers.
//
//   door_server [--host PATH] [--door PATH] [--calls C] [--callers N]
//
// Defaults: door_host and kavro next to this program, 30 calls a way, 32
// callers at once. Measure builds without sanitizers.

#include <arpa/inet.h>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/beside_self.h"
#include "bench/door_dir.h"
#include "bench/host_process.h"
#include "bench/medians.h"
#include "bench/proc_readings.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using kavro::bench::HostProcess;
using kavro::bench::MemoryOf;

constexpr auto kTimeout = 20s;

struct Options {
  std::string host;
  std::string door;
  int calls = 30;
  int callers = 32;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One caller's byte stream, whatever carries it: the client answers the
// door's two cursor-position questions as a terminal does.
class Caller {
 public:
  virtual ~Caller() = default;
  // What has arrived within wait; empty when nothing, nullopt once it ended.
  virtual std::optional<std::string> Read(std::chrono::milliseconds wait) = 0;
  virtual void Write(const std::string& bytes) = 0;

  // Reads until the stream holds text (answering questions meanwhile);
  // false at the timeout or the end.
  bool WaitFor(const std::string& text) {
    const auto deadline = Clock::now() + kTimeout;
    while (received_.find(text) == std::string::npos) {
      if (Clock::now() > deadline) return false;
      if (!Pump(20ms)) return false;
    }
    return true;
  }
  // Reads until anything has come.
  bool WaitForAny() {
    const auto deadline = Clock::now() + kTimeout;
    while (received_.empty()) {
      if (Clock::now() > deadline || !Pump(20ms)) return false;
    }
    return true;
  }
  // Reads until nothing has come for quiet.
  void Drain(std::chrono::milliseconds quiet) {
    auto last = Clock::now();
    while (Clock::now() - last < quiet) {
      const std::size_t before = received_.size();
      if (!Pump(20ms)) return;
      if (received_.size() != before) last = Clock::now();
    }
  }
  const std::string& received() const { return received_; }

 private:
  bool Pump(std::chrono::milliseconds wait) {
    const auto got = Read(wait);
    if (!got) return false;
    received_ += *got;
    // The answers a UTF-8 terminal gives: the cursor, then one column on.
    for (std::size_t at = received_.find("\x1b[6n", scanned_); at != std::string::npos;
         at = received_.find("\x1b[6n", scanned_)) {
      scanned_ = at + 4;
      Write(++answered_ == 1 ? "\x1b[1;1R" : "\x1b[1;2R");
    }
    return true;
  }
  std::string received_;
  std::size_t scanned_ = 0;
  int answered_ = 0;
};

class TcpCaller : public Caller {
 public:
  explicit TcpCaller(unsigned short port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error("cannot connect");
    }
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~TcpCaller() override { close(fd_); }
  std::optional<std::string> Read(std::chrono::milliseconds wait) override {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::string();
    char buf[16384];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
  }
  void Write(const std::string& bytes) override {
    if (send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) throw std::runtime_error("send failed");
  }

 private:
  int fd_ = -1;
};

class SshCaller : public Caller {
 public:
  SshCaller(unsigned short port, const std::string& user) : session_(ssh_new()) {
    const unsigned int port_number = port;
    const int verbosity = SSH_LOG_NOLOG;
    ssh_options_set(session_, SSH_OPTIONS_HOST, "127.0.0.1");
    ssh_options_set(session_, SSH_OPTIONS_PORT, &port_number);
    ssh_options_set(session_, SSH_OPTIONS_USER, user.c_str());
    ssh_options_set(session_, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
    ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &kNo);
    // Each key out at once, as interactive clients send them.
    const int one = 1;
    ssh_options_set(session_, SSH_OPTIONS_NODELAY, &one);
    // The host key is not checked: the benchmark's host is its own child.
    if (ssh_connect(session_) != SSH_OK) throw std::runtime_error(std::string("ssh: ") + ssh_get_error(session_));
    if (ssh_userauth_none(session_, nullptr) != SSH_AUTH_SUCCESS) throw std::runtime_error("ssh: login refused");
    channel_ = ssh_channel_new(session_);
    if (channel_ == nullptr || ssh_channel_open_session(channel_) != SSH_OK ||
        ssh_channel_request_pty_size(channel_, "xterm", 80, 25) != SSH_OK ||
        ssh_channel_request_shell(channel_) != SSH_OK) {
      throw std::runtime_error(std::string("ssh: no shell: ") + ssh_get_error(session_));
    }
  }
  ~SshCaller() override {
    if (channel_ != nullptr) ssh_channel_free(channel_);
    ssh_disconnect(session_);
    ssh_free(session_);
  }
  std::optional<std::string> Read(std::chrono::milliseconds wait) override {
    char buf[16384];
    const int n = ssh_channel_read_timeout(channel_, buf, sizeof buf, 0, static_cast<int>(wait.count()));
    if (n == SSH_ERROR || (n == 0 && ssh_channel_is_eof(channel_))) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(std::max(n, 0)));
  }
  void Write(const std::string& bytes) override {
    ssh_channel_write(channel_, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }

 private:
  static constexpr bool kNo = false;
  ssh_session session_;
  ssh_channel channel_ = nullptr;
};

struct Way {
  const char* name;
  std::function<std::unique_ptr<Caller>(int number)> call;
};

struct Timing {
  std::vector<double> question_ms;
  std::vector<double> first_screen_ms;
};

// A door's first screen: the title, drawn from a cleared screen.
constexpr const char* kFirstScreen = "\x1b[2J";

Timing TimeCalls(const Way& way, int calls) {
  Timing t;
  for (int i = 0; i < calls; ++i) {
    const auto start = Clock::now();
    auto caller = way.call(i);
    // What came instead, when the door's words do not: a refusal, say.
    auto fail = [&](const char* what) {
      return std::runtime_error(std::string(way.name) + ": " + what +
                                "; received: " + caller->received().substr(0, 80));
    };
    if (!caller->WaitFor("\x1b[6n")) throw fail("the door asked nothing");
    t.question_ms.push_back(Ms(Clock::now() - start));
    if (!caller->WaitFor(kFirstScreen)) throw fail("no first screen");
    t.first_screen_ms.push_back(Ms(Clock::now() - start));
  }
  return t;
}

double Rss(pid_t pid) {
  const auto memory = MemoryOf(pid);
  return memory ? memory->rss_kb : 0;
}

// The value below which share of the values lie.
double Percentile(std::vector<double> v, double share) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto at = static_cast<std::size_t>(share * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

}  // namespace

int main(int argc, char* argv[]) {
  Options o;
  o.host = kavro::bench::BesideSelf("door_host");
  o.door = kavro::bench::BesideSelf("kavro");
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const std::string v = argv[i + 1];
    if (a == "--host") {
      o.host = std::filesystem::absolute(v).string();
    } else if (a == "--door") {
      o.door = std::filesystem::absolute(v).string();
    } else if (a == "--calls") {
      o.calls = std::stoi(v);
    } else if (a == "--callers") {
      o.callers = std::stoi(v);
    } else {
      std::fprintf(stderr, "usage: door_server [--host PATH] [--door PATH] [--calls C] [--callers N]\n");
      return 2;
    }
  }
  kavro::bench::DoorDir dir;
  const std::string boards = dir.str() + "/boards";
  std::ofstream(boards) << "BENCH bench-secret 127.0.0.1\n";
  std::filesystem::permissions(boards, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A hung-up door takes a moment to end: room for every call of the run.
  const int nodes = std::max(3 * (o.calls + o.callers) + 4, 16);
  HostProcess host({o.host,
                    "--port",
                    "0",
                    "--web",
                    "0",
                    "--rlogin",
                    "0",
                    "--ssh",
                    "0",
                    "--boards",
                    boards,
                    "--host-key",
                    dir.str() + "/ssh_host_key",
                    "--door",
                    o.door,
                    "--dir",
                    dir.str(),
                    "--nodes",
                    std::to_string(nodes),
                    "--per-ip",
                    "0"});
  auto port_of = [&](const char* listener) {
    const std::regex line(std::string(listener) + " on [0-9.]+:([0-9]+)");
    std::smatch m;
    for (int tries = 0; tries < 500; ++tries) {
      const std::string log = host.Log();
      if (std::regex_search(log, m, line)) return static_cast<unsigned short>(std::stoi(m[1]));
      std::this_thread::sleep_for(10ms);
    }
    throw std::runtime_error(std::string("no ") + listener + " port");
  };
  const unsigned short rlogin = port_of("rlogin");
  const unsigned short ssh = port_of("ssh");
  const Way ways[] = {
      {"telnet", [&](int) { return std::make_unique<TcpCaller>(host.telnet_port()); }},
      {"RLogin",
       [&](int n) {
         auto caller = std::make_unique<TcpCaller>(rlogin);
         const std::string user = "[BENCH]Caller" + std::to_string(n);
         caller->Write(std::string("\0bench-secret\0", 14) + user + std::string("\0ansi/38400\0", 12));
         return std::unique_ptr<Caller>(std::move(caller));
       }},
      {"SSH", [&](int n) { return std::make_unique<SshCaller>(ssh, "Caller" + std::to_string(n)); }},
  };

  ssh_init();
  std::printf("door_server: %d calls a way, one after another; %d callers at once for memory\n\n", o.calls, o.callers);
  std::printf("| way in | connect to the door's question, median / p90 | connect to first screen, median / p90 |\n");
  std::printf("| --- | --- | --- |\n");
  for (const Way& way : ways) {
    Timing t = TimeCalls(way, o.calls);
    std::printf("| %s | %.2f / %.2f ms | %.2f / %.2f ms |\n", way.name, kavro::bench::Median(t.question_ms),
                Percentile(t.question_ms, 0.9), kavro::bench::Median(t.first_screen_ms),
                Percentile(t.first_screen_ms, 0.9));
    std::fflush(stdout);
    host.Log();
    // The doors of those calls end before the next way is timed.
    std::this_thread::sleep_for(1s);
  }

  std::printf("\n| way in | host VmRSS per caller at the title, %d at once |\n| --- | --- |\n", o.callers);
  for (const Way& way : ways) {
    host.Log();
    std::this_thread::sleep_for(2s);
    const double before = Rss(host.pid());
    std::vector<std::unique_ptr<Caller>> callers;
    for (int i = 0; i < o.callers; ++i) {
      callers.push_back(way.call(1000 + i));
      if (!callers.back()->WaitFor(kFirstScreen)) throw std::runtime_error(std::string(way.name) + ": no screen");
    }
    for (auto& caller : callers) caller->Drain(300ms);
    const double during = Rss(host.pid());
    std::printf("| %s | %.1f kB (VmRSS %.0f -> %.0f kB) |\n", way.name, (during - before) / o.callers, before, during);
    std::fflush(stdout);
    callers.clear();
  }
  return 0;
}
