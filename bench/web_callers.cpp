// web_callers: many browser callers at once through the door host, beside
// as many telnet callers.
//
// For each size N, one door host (`door_host --web 0 --port 0`) serves N
// telnet callers at once, then N browser callers at once (WebSocket
// clients, keys sent as text frames as the page sends them); and, where
// Debian's websockify is installed, N WebSocket callers through websockify,
// a stock WebSocket-to-TCP bridge, in front of the host's telnet listener
// (the door on its own socket, as for telnet callers): the same door, the
// same keys. Every caller waits for its menu, types "P" and then arrow keys,
// all callers playing at the same time, at one of two paces:
//   - lockstep: each key once the caller's screen has been quiet a while
//     (callers that started together stay together);
//   - random: each key once the screen has been quiet a while and a think
//     time of 0 to 500 ms (uniformly) has passed, so that callers press at
//     times of their own.
// Measured:
//   - key to first byte, p50 / p99 over every caller's arrow keys that moved
//     the board (a move that changes nothing sends nothing): on a telnet
//     caller the door has the socket itself, so the difference is what the
//     host's relay adds;
//   - the relay's CPU time while the N callers play (the host's; for the
//     bridge, every process of websockify's), per caller and per key;
//   - the host's memory per browser caller: VmRSS with N callers at their
//     menus, less VmRSS before any called, over N; and VmHWM at the end.
//   - the floor under any relay's CPU: a bare relay (bench/bare_relay.h)
//     passing on as many frames of the same mean size at the same rate, so
//     that the host's own part of its CPU a key shows.
//
//   web_callers [--host PATH] [--door PATH] [--sizes 64,256] [--keys K]
//               [--pace lockstep,random] [--bridge PATH|none]
//
// Defaults: door_host and kavro next to this program, sizes 64 and 256, 20
// keys a caller, both paces, websockify from the PATH when there is one.
// Measure builds without sanitizers.

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "bench/bare_relay.h"
#include "bench/beside_self.h"
#include "bench/door_dir.h"
#include "bench/host_process.h"
#include "bench/proc_readings.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::awaitable;
using asio::use_awaitable;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using kavro::bench::CpuNs;
using kavro::bench::HostProcess;
using kavro::bench::Memory;
using kavro::bench::MemoryOf;

enum class Pace { kLockstep, kRandom };

struct Options {
  std::string host;
  std::string door;
  std::vector<int> sizes = {64, 256};
  int keys = 20;
  std::vector<Pace> paces = {Pace::kLockstep, Pace::kRandom};
  std::string bridge;  // websockify; empty: none
};

const char* PaceName(Pace pace) { return pace == Pace::kLockstep ? "lockstep" : "random"; }

// The program on the PATH, or empty.
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string file = dir + "/" + name;
    if (access(file.c_str(), X_OK) == 0) return file;
  }
  return {};
}

bool ParseOptions(int argc, char* argv[], Options& o) {
  o.host = kavro::bench::BesideSelf("door_host");
  o.door = kavro::bench::BesideSelf("kavro");
  o.bridge = OnPath("websockify");
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const std::string v = argv[i + 1];
    if (a == "--host") {
      o.host = std::filesystem::absolute(v).string();
    } else if (a == "--door") {
      o.door = std::filesystem::absolute(v).string();
    } else if (a == "--sizes") {
      o.sizes.clear();
      std::stringstream list(v);
      for (std::string n; std::getline(list, n, ',');) o.sizes.push_back(std::max(1, std::atoi(n.c_str())));
    } else if (a == "--keys") {
      o.keys = std::max(1, std::atoi(v.c_str()));
    } else if (a == "--pace") {
      o.paces.clear();
      std::stringstream list(v);
      for (std::string p; std::getline(list, p, ',');) {
        if (p == "lockstep")
          o.paces.push_back(Pace::kLockstep);
        else if (p == "random")
          o.paces.push_back(Pace::kRandom);
        else
          return false;
      }
    } else if (a == "--bridge") {
      o.bridge = v == "none" ? std::string() : std::filesystem::absolute(v).string();
    } else {
      return false;
    }
  }
  return argc % 2 == 1;
}

// Arrow keys that keep a game going (mostly down and left), as a browser
// sends them.
const char* const kArrows[] = {"\x1b[B", "\x1b[D", "\x1b[B", "\x1b[D", "\x1b[C", "\x1b[A"};

// One caller's side of the stream, whatever carries it: what has come, when
// it last came, and the time to the first byte after a key.
struct Arrivals {
  std::size_t bytes = 0;
  std::size_t reads = 0;  // reads of a socket, or frames of a WebSocket
  Clock::time_point last{};
  std::optional<Clock::time_point> key_sent;  // waiting for the answer to it
  std::vector<double> latencies_ms;
  bool closed = false;
  asio::steady_timer* answer_wait = nullptr;  // woken by the answer to a key

  void Got(std::size_t n) {
    const auto now = Clock::now();
    if (key_sent) {
      latencies_ms.push_back(std::chrono::duration<double, std::milli>(now - *key_sent).count());
      key_sent.reset();
      if (answer_wait) answer_wait->cancel();
    }
    bytes += n;
    ++reads;
    last = now;
  }
};

struct TelnetLink {
  tcp::socket socket;
  explicit TelnetLink(asio::io_context& io) : socket(io) {}
  awaitable<void> Connect(unsigned short port) {
    co_await socket.async_connect({asio::ip::address_v4::loopback(), port}, use_awaitable);
  }
  awaitable<std::size_t> Read(std::string& buf) {
    buf.resize(16384);
    co_return co_await socket.async_read_some(asio::buffer(buf), use_awaitable);
  }
  awaitable<void> Send(const std::string& keys) {
    co_await asio::async_write(socket, asio::buffer(keys), use_awaitable);
  }
  void Close() {
    beast::error_code ignored;
    socket.close(ignored);
  }
};

struct WebLink {
  websocket::stream<tcp::socket> ws;
  beast::flat_buffer in;
  explicit WebLink(asio::io_context& io) : ws(io) {}
  awaitable<void> Connect(unsigned short port) {
    co_await ws.next_layer().async_connect({asio::ip::address_v4::loopback(), port}, use_awaitable);
    // As browsers do: a key goes out at once, whatever is unacknowledged.
    ws.next_layer().set_option(tcp::no_delay(true));
    const std::string host = "127.0.0.1:" + std::to_string(port);
    ws.set_option(websocket::stream_base::decorator(
        [host](websocket::request_type& req) { req.set(beast::http::field::origin, "http://" + host); }));
    co_await ws.async_handshake(host, "/ws", use_awaitable);
    ws.text(true);  // keys as the page sends them
  }
  awaitable<std::size_t> Read(std::string&) {
    in.clear();
    co_return co_await ws.async_read(in, use_awaitable);
  }
  awaitable<void> Send(const std::string& keys) { co_await ws.async_write(asio::buffer(keys), use_awaitable); }
  void Close() {
    beast::error_code ignored;
    ws.next_layer().close(ignored);
  }
};

// A caller through websockify, which takes binary frames only (a text frame
// ends its connection): the same keys, in binary frames.
struct BridgedLink : WebLink {
  using WebLink::WebLink;
  awaitable<void> Connect(unsigned short port) {
    co_await WebLink::Connect(port);
    ws.binary(true);
  }
};

template <typename Link>
awaitable<void> ReadAll(Link& link, Arrivals& got) {
  std::string buf;
  try {
    for (;;) got.Got(co_await link.Read(buf));
  } catch (const std::exception&) {
    got.closed = true;
    if (got.answer_wait) got.answer_wait->cancel();
  }
}

// Waits until the stream has been quiet for `quiet` after at least one byte
// (or `limit` passes); false when it closed or never quieted.
awaitable<bool> Quiet(Arrivals& got, std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (got.closed) co_return false;
    const auto now = Clock::now();
    if (got.bytes > 0 && now - got.last >= quiet) co_return true;
    if (now >= deadline) co_return false;
    timer.expires_at(got.bytes > 0 ? std::min(got.last + quiet, deadline) : std::min(now + 20ms, deadline));
    co_await timer.async_wait(use_awaitable);
  }
}

struct Caller {
  Arrivals got;
  bool failed = false;
};

// Connects, and waits for the menu.
template <typename Link>
awaitable<void> ToMenu(Link& link, Caller& c, unsigned short port, int& at_menu) {
  try {
    co_await link.Connect(port);
  } catch (const std::exception&) {
    c.failed = true;
    ++at_menu;
    co_return;
  }
  asio::co_spawn(co_await asio::this_coro::executor, ReadAll(link, c.got), asio::detached);
  c.failed = !co_await Quiet(c.got, 500ms, 60s);
  ++at_menu;
}

// One arrow key, its answer waited for (a move that changes nothing sends
// nothing: two seconds without one), then the screen until it is quiet.
template <typename Link>
awaitable<void> Press(Link& link, Caller& c, int k, asio::steady_timer& timer) {
  c.got.key_sent = Clock::now();
  co_await link.Send(kArrows[k % 6]);
  if (c.got.key_sent) {
    timer.expires_after(2s);
    c.got.answer_wait = &timer;
    beast::error_code woken;
    co_await timer.async_wait(asio::redirect_error(use_awaitable, woken));
    c.got.answer_wait = nullptr;
  }
  c.got.key_sent.reset();
  if (!co_await Quiet(c.got, 120ms, 10s)) c.failed = true;
}

// "P", then arrow keys, each once the answer to the last has been quiet
// (lockstep), and at random after a further think time of 0 to 500 ms
// (uniformly), so that callers that started together press at times of
// their own.
template <typename Link>
awaitable<void> Play(Link& link, Caller& c, int keys, Pace pace, unsigned seed, int& done) {
  if (!c.failed) {
    try {
      std::mt19937 pick(seed);
      std::uniform_int_distribution<int> think_ms(0, 500);
      // The board and its first two tiles come with pauses of up to a second
      // between them: the first key waits until they are all there.
      co_await link.Send("P");
      c.failed = !co_await Quiet(c.got, 1500ms, 30s);
      asio::steady_timer timer(co_await asio::this_coro::executor);
      for (int k = 0; k < keys && !c.failed; ++k) {
        if (pace == Pace::kRandom) {
          // Past the pauses of the game's own pacing (a tile grows in after
          // the slide), so that the key's answer is the door's at once.
          if (!co_await Quiet(c.got, 600ms, 10s)) c.failed = true;
          timer.expires_after(std::chrono::milliseconds(think_ms(pick)));
          co_await timer.async_wait(use_awaitable);
        }
        co_await Press(link, c, k, timer);
      }
    } catch (const std::exception&) {
      c.failed = true;
    }
  }
  ++done;
}

struct Run {
  std::vector<double> latencies_ms;
  int failures = 0;
  double seconds = 0;  // of the playing
  std::size_t bytes = 0;
  std::size_t reads = 0;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

void RunUntil(asio::io_context& io, const int& count, int target) {
  while (count < target) {
    if (io.run_one_for(1s) == 0 && io.stopped()) io.restart();
  }
}

struct HostReadings {
  double rss_before_kb = 0;
  double rss_at_menus_kb = 0;
  double hwm_kb = 0;
  double cpu_play_ms = 0;
  double wakeups = -1;  // while playing; -1: not counted
};

// A process and every process under it, now.
std::vector<pid_t> Tree(pid_t pid) {
  std::vector<pid_t> all = {pid};
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(all[i]) + "/task", ec)) {
      std::ifstream children(task.path() / "children");
      for (pid_t child = 0; children >> child;) all.push_back(child);
    }
  }
  return all;
}

// CPU time of every thread of a process tree; VmRSS of all its processes.
double TreeCpuNs(pid_t pid) {
  double total = 0;
  for (const pid_t p : Tree(pid)) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(p) + "/task", ec)) {
      std::ifstream sched(task.path() / "schedstat");
      double runtime = 0;
      if (sched >> runtime) total += runtime;
    }
  }
  return total;
}

double TreeRssKb(pid_t pid) {
  double total = 0;
  for (const pid_t p : Tree(pid)) total += MemoryOf(p).value_or(Memory{}).rss_kb;
  return total;
}

// What relays the callers: the host, or the bridge and every process it
// starts for a connection.
struct Relay {
  pid_t pid;
  bool tree;
  double CpuNow() const { return tree ? TreeCpuNs(pid) : CpuNs(pid).value_or(0); }
  // Of the host's one thread; a bridge's many processes are not counted.
  double WakeupsNow() const { return tree ? -1 : kavro::bench::VoluntarySwitches(pid).value_or(-1); }
  double RssKb() const { return tree ? TreeRssKb(pid) : MemoryOf(pid).value_or(Memory{}).rss_kb; }
  double HwmKb() const { return tree ? TreeRssKb(pid) : MemoryOf(pid).value_or(Memory{}).hwm_kb; }
};

// websockify on a free port, in front of a telnet listener; ended with
// SIGTERM, by its process id.
class Bridge {
 public:
  Bridge(const std::string& program, unsigned short target) {
    port_ = FreePort();
    const std::string listen = "127.0.0.1:" + std::to_string(port_);
    const std::string to = "127.0.0.1:" + std::to_string(target);
    pid_ = fork();
    if (pid_ == 0) {
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      execl(program.c_str(), program.c_str(), listen.c_str(), to.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Listening once a connection is taken.
    for (int i = 0; i < 500; ++i) {
      asio::io_context io;
      tcp::socket probe(io);
      beast::error_code ec;
      probe.connect({asio::ip::address_v4::loopback(), port_}, ec);
      if (!ec) return;
      std::this_thread::sleep_for(20ms);
    }
    throw std::runtime_error("websockify did not listen");
  }
  ~Bridge() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 300 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  pid_t pid() const { return pid_; }
  unsigned short port() const { return port_; }

 private:
  static unsigned short FreePort() {
    asio::io_context io;
    tcp::acceptor a(io, {asio::ip::address_v4::loopback(), 0});
    return a.local_endpoint().port();
  }
  pid_t pid_ = -1;
  unsigned short port_ = 0;
};

// N callers of one kind at once: to their menus, then all playing; the
// relay's readings when one is given.
template <typename Link>
Run Callers(HostProcess& host, unsigned short port, int n, int keys, Pace pace, const Relay* relay,
            HostReadings* readings) {
  asio::io_context io;
  std::vector<std::unique_ptr<Link>> links;
  std::vector<Caller> callers(static_cast<std::size_t>(n));
  int at_menu = 0;
  for (int i = 0; i < n; ++i) {
    links.push_back(std::make_unique<Link>(io));
    asio::co_spawn(io, ToMenu(*links.back(), callers[static_cast<std::size_t>(i)], port, at_menu), asio::detached);
  }
  RunUntil(io, at_menu, n);
  host.Log();
  if (readings) readings->rss_at_menus_kb = relay->RssKb();
  const double cpu_before = relay ? relay->CpuNow() : 0;
  const double wakeups_before = relay ? relay->WakeupsNow() : -1;
  std::size_t bytes_before = 0;
  std::size_t reads_before = 0;
  for (const Caller& c : callers) {
    bytes_before += c.got.bytes;
    reads_before += c.got.reads;
  }
  const auto play_start = Clock::now();
  int done = 0;
  for (int i = 0; i < n; ++i) {
    asio::co_spawn(io,
                   Play(*links[static_cast<std::size_t>(i)], callers[static_cast<std::size_t>(i)], keys, pace,
                        static_cast<unsigned>(i + 1), done),
                   asio::detached);
  }
  RunUntil(io, done, n);
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - play_start).count();
  if (readings) {
    readings->cpu_play_ms = (relay->CpuNow() - cpu_before) / 1e6;
    if (wakeups_before >= 0) readings->wakeups = relay->WakeupsNow() - wakeups_before;
    readings->hwm_kb = relay->HwmKb();
  }
  for (const Caller& c : callers) {
    run.latencies_ms.insert(run.latencies_ms.end(), c.got.latencies_ms.begin(), c.got.latencies_ms.end());
    if (c.failed) ++run.failures;
    run.bytes += c.got.bytes;
    run.reads += c.got.reads;
  }
  run.bytes -= bytes_before;
  run.reads -= reads_before;
  for (auto& link : links) link->Close();
  io.run_for(5s);  // every reader sees its end
  return run;
}

// Doors the host has logged as ended.
std::size_t EndedSoFar(HostProcess& host) {
  const std::string& log = host.Log();
  std::size_t ended = 0;
  for (std::size_t at = log.find("exited"); at != std::string::npos; at = log.find("exited", at + 1)) ++ended;
  return ended;
}

// Waits until the host has seen every door of the last callers end.
void WaitForDoorsToEnd(HostProcess& host, std::size_t ended_before, int n) {
  const auto deadline = Clock::now() + 30s;
  while (Clock::now() < deadline) {
    if (EndedSoFar(host) >= ended_before + static_cast<std::size_t>(n)) return;
    std::this_thread::sleep_for(50ms);
  }
  std::fprintf(stderr, "warning: not every door ended within 30 s\n");
}

// One table row.
void PrintRow(int n, Pace pace, const char* path, const Run& r, const HostReadings* relay) {
  const double keys = static_cast<double>(std::max<std::size_t>(1, r.latencies_ms.size()));
  std::printf("| %d | %s | %s | %.3f / %.3f ms | %zu | %.0f / %.1f |", n, PaceName(pace), path,
              Percentile(r.latencies_ms, 0.5), Percentile(r.latencies_ms, 0.99), r.latencies_ms.size(),
              static_cast<double>(r.bytes) / keys, static_cast<double>(r.reads) / keys);
  if (relay) {
    std::printf(" %.1f ms in %.1f s (%.1f %% of a core): %.2f ms per caller, %.1f µs per key", relay->cpu_play_ms,
                r.seconds, relay->cpu_play_ms / (r.seconds * 10), relay->cpu_play_ms / n,
                relay->cpu_play_ms * 1000 / keys);
    if (relay->wakeups >= 0 && r.reads > 0) {
      std::printf(", %.2f wake-ups a frame", relay->wakeups / static_cast<double>(r.reads));
    }
    std::printf(" | %.1f kB (RSS %.0f -> %.0f kB, most %.0f kB) |", (relay->rss_at_menus_kb - relay->rss_before_kb) / n,
                relay->rss_before_kb, relay->rss_at_menus_kb, relay->hwm_kb);
  } else {
    std::printf(" | |");
  }
  std::printf(" %d |\n", r.failures);
}

// The least any relay would spend on the host's frames: as many callers,
// frames of the same mean size at the same rate (for up to 10 s of them).
void PrintBareRelay(int n, Pace pace, const Run& web) {
  const double keys = static_cast<double>(std::max<std::size_t>(1, web.latencies_ms.size()));
  if (web.reads == 0 || web.seconds <= 0) return;
  const auto frame_bytes = std::max<std::size_t>(1, web.bytes / web.reads);
  const double per_second = static_cast<double>(web.reads) / web.seconds;
  const int frames = static_cast<int>(std::min(static_cast<double>(web.reads), per_second * 10));
  const auto gap = std::chrono::microseconds(static_cast<long>(1e6 / per_second));
  // In lockstep every caller's door sends its frame at about the same time.
  const int burst = pace == Pace::kLockstep ? n : 1;
  const auto bare = kavro::bench::BareRelayPerFrame(n, frames, frame_bytes, gap, burst);
  std::printf(
      "| %d | %s | a bare relay (epoll, read, send; %d frames of %zu bytes, %d every %.1f ms) | | | |"
      " %.1f µs per frame: %.1f µs per key, %.2f wake-ups a frame | | |\n",
      n, PaceName(pace), frames, frame_bytes, burst, static_cast<double>(gap.count() * burst) / 1000,
      bare.cpu_us_per_frame, bare.cpu_us_per_frame * static_cast<double>(web.reads) / keys, bare.wakeups_per_frame);
}

}  // namespace

int main(int argc, char* argv[]) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: web_callers [--host PATH] [--door PATH] [--sizes 64,256] [--keys K]"
                 " [--pace lockstep,random] [--bridge PATH|none]\n");
    return 2;
  }
  if (o.bridge.empty()) std::printf("(no websockify: apt install websockify for the stock bridge's rows)\n\n");
  std::printf(
      "| callers | pace | path | key to first byte p50 / p99 | keys | bytes / reads (or frames) per key"
      " | relay CPU while playing | relay memory per caller | failures |\n");
  std::printf("| --- | --- | --- | --- | --- | --- | --- | --- | --- |\n");
  for (const int n : o.sizes) {
    kavro::bench::DoorDir dir;
    HostProcess host({o.host, "--port", "0", "--web", "0", "--door", o.door, "--dir", dir.str(), "--nodes",
                      std::to_string(n), "--per-ip", "0", "--utf8"});
    const Relay own{host.pid(), false};
    for (const Pace pace : o.paces) {
      std::size_t ended = EndedSoFar(host);
      const Run telnet = Callers<TelnetLink>(host, host.telnet_port(), n, o.keys, pace, nullptr, nullptr);
      WaitForDoorsToEnd(host, ended, n);
      HostReadings readings;
      readings.rss_before_kb = own.RssKb();
      ended = EndedSoFar(host);
      const Run web = Callers<WebLink>(host, host.web_port(), n, o.keys, pace, &own, &readings);
      WaitForDoorsToEnd(host, ended, n);
      PrintRow(n, pace, "telnet (the door's own socket)", telnet, nullptr);
      PrintRow(n, pace, "browser (through the host)", web, &readings);
      std::printf("| %d | %s | the host adds | %+.3f / %+.3f ms | | | | | |\n", n, PaceName(pace),
                  Percentile(web.latencies_ms, 0.5) - Percentile(telnet.latencies_ms, 0.5),
                  Percentile(web.latencies_ms, 0.99) - Percentile(telnet.latencies_ms, 0.99));
      PrintBareRelay(n, pace, web);
      if (!o.bridge.empty()) {
        // The same door on its own socket behind the bridge.
        Bridge bridge(o.bridge, host.telnet_port());
        const Relay stock{bridge.pid(), true};
        HostReadings theirs;
        theirs.rss_before_kb = stock.RssKb();
        ended = EndedSoFar(host);
        const Run bridged = Callers<BridgedLink>(host, bridge.port(), n, o.keys, pace, &stock, &theirs);
        WaitForDoorsToEnd(host, ended, n);
        PrintRow(n, pace, "browser through websockify", bridged, &theirs);
        std::printf("| %d | %s | websockify adds | %+.3f / %+.3f ms | | | | | |\n", n, PaceName(pace),
                    Percentile(bridged.latencies_ms, 0.5) - Percentile(telnet.latencies_ms, 0.5),
                    Percentile(bridged.latencies_ms, 0.99) - Percentile(telnet.latencies_ms, 0.99));
      }
      std::fflush(stdout);
    }
  }
  return 0;
}
