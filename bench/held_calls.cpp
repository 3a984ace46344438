// held_calls: what holding browser calls costs the door host, and how soon
// a page that comes back sees its screen.
//
// One door host (`door_host --web 0 --hold 600`) and N browser callers at
// once, each into a game with a few moves made. Measured:
//   - the host's CPU per arrow key while the N play at once: pages that can
//     come back (the door's output also goes through the screen model)
//     beside pages that cannot (a host of their own, the same keys);
//   - the host's memory per call: VmRSS with the N at their boards, less
//     VmRSS before any called, over N, for both kinds; then with every
//     connection dropped and the N calls held;
//   - from a page's new connection (TCP connect and WebSocket handshake
//     with the call's token) to its repainted screen, one page after the
//     other: p50 / p99, and the repaint's size;
//   - the screen model alone: what libvterm holds for it, and the time to
//     feed it a game's screen and to make a repaint of it.
//
//   held_calls [--host PATH] [--door PATH] [--callers N] [--keys K]
//
// Defaults: door_host and kavro next to this program, 64 callers, 8 keys.
// Measure builds without sanitizers.

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "bench/beside_self.h"
#include "bench/door_dir.h"
#include "bench/host_process.h"
#include "bench/proc_readings.h"
#include "host/screen_model.h"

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

struct Options {
  std::string host;
  std::string door;
  int callers = 64;
  int keys = 8;
};

bool ParseOptions(int argc, char* argv[], Options& o) {
  o.host = kavro::bench::BesideSelf("door_host");
  o.door = kavro::bench::BesideSelf("kavro");
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const std::string v = argv[i + 1];
    if (a == "--host") {
      o.host = std::filesystem::absolute(v).string();
    } else if (a == "--door") {
      o.door = std::filesystem::absolute(v).string();
    } else if (a == "--callers") {
      o.callers = std::max(1, std::atoi(v.c_str()));
    } else if (a == "--keys") {
      o.keys = std::max(1, std::atoi(v.c_str()));
    } else {
      return false;
    }
  }
  return argc % 2 == 1;
}

const char* const kArrows[] = {"\x1b[B", "\x1b[D", "\x1b[B", "\x1b[D", "\x1b[C", "\x1b[A"};
constexpr const char* kProtocol = "kavro-call";

// One browser: its WebSocket, what it has received, and its call's token.
struct Page {
  websocket::stream<tcp::socket> ws;
  beast::flat_buffer in;
  std::string screen_bytes;  // the door's bytes so far
  std::string token;
  std::size_t keys = 0;
  Clock::time_point last{};
  bool closed = false;
  bool failed = false;
  std::string why;  // of a failure
  explicit Page(asio::io_context& io) : ws(io) {}
};

awaitable<void> Connect(Page& p, unsigned short port, bool can_return, const std::string& token) {
  co_await p.ws.next_layer().async_connect({asio::ip::address_v4::loopback(), port}, use_awaitable);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  std::string offer;
  if (can_return) offer = token.empty() ? kProtocol : std::string(kProtocol) + ", " + kProtocol + "." + token;
  p.ws.set_option(websocket::stream_base::decorator([host, offer](websocket::request_type& req) {
    req.set(beast::http::field::origin, "http://" + host);
    if (!offer.empty()) req.set(beast::http::field::sec_websocket_protocol, offer);
  }));
  co_await p.ws.async_handshake(host, "/ws", use_awaitable);
  p.ws.text(true);  // keys as the page sends them
}

// The token from the host's greeting.
std::string TokenIn(const std::string& greeting) {
  std::smatch m;
  return std::regex_search(greeting, m, std::regex("\"call\":\"([0-9a-f]+)\"")) ? std::string(m[1]) : "";
}

awaitable<void> ReadAll(Page& p) {
  try {
    for (;;) {
      p.in.clear();
      co_await p.ws.async_read(p.in, use_awaitable);
      const std::string data = beast::buffers_to_string(p.in.cdata());
      if (p.ws.got_text()) {
        p.token = TokenIn(data);
      } else {
        p.screen_bytes += data;
      }
      p.last = Clock::now();
    }
  } catch (const std::exception&) {
    p.closed = true;
  }
}

awaitable<bool> Quiet(Page& p, std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (p.closed) co_return false;
    const auto now = Clock::now();
    if (!p.screen_bytes.empty() && now - p.last >= quiet) co_return true;
    if (now >= deadline) co_return false;
    timer.expires_after(20ms);
    co_await timer.async_wait(use_awaitable);
  }
}

// Waits until the door's bytes from `from` on hold `text`.
awaitable<bool> Shown(Page& p, std::size_t from, const std::string& text, std::chrono::seconds limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto deadline = Clock::now() + limit;
  while (!p.closed && Clock::now() < deadline) {
    if (p.screen_bytes.find(text, from) != std::string::npos) co_return true;
    timer.expires_after(20ms);
    co_await timer.async_wait(use_awaitable);
  }
  co_return false;
}

// The end of the menu's line as the door writes it (its last colour, then
// the word), and the board's counter.
constexpr const char* kMenuEnd = "muit";
constexpr const char* kBoard = "Moves: ";

// To the menu and into a game.
awaitable<void> ToBoard(Page& p, unsigned short port, bool can_return, int& done) {
  try {
    co_await Connect(p, port, can_return, "");
    asio::co_spawn(co_await asio::this_coro::executor, ReadAll(p), asio::detached);
    if (!co_await Shown(p, 0, kMenuEnd, 60s) || !co_await Quiet(p, 300ms, 30s)) {
      p.failed = true;
      p.why = "no menu";
    }
    const std::size_t before = p.screen_bytes.size();
    co_await p.ws.async_write(asio::buffer(std::string("P")), use_awaitable);
    if (!p.failed && (!co_await Shown(p, before, kBoard, 30s) || !co_await Quiet(p, 300ms, 30s))) {
      p.failed = true;
      p.why = "no board";
    }
  } catch (const std::exception& e) {
    p.failed = true;
    p.why = e.what();
  }
  ++done;
}

// Arrow keys, each once the screen is quiet; a key that moved nothing has
// no answer, and is not counted.
awaitable<void> PressKeys(Page& p, int keys, int& done) {
  try {
    for (int k = 0; k < keys && !p.failed; ++k) {
      const std::size_t before = p.screen_bytes.size();
      co_await p.ws.async_write(asio::buffer(std::string(kArrows[k % 6])), use_awaitable);
      asio::steady_timer timer(co_await asio::this_coro::executor);
      for (int waited = 0; waited < 1000 && p.screen_bytes.size() == before && !p.closed; waited += 10) {
        timer.expires_after(10ms);
        co_await timer.async_wait(use_awaitable);
      }
      if (p.screen_bytes.size() > before) ++p.keys;
      // A screen that never settles (a game's end, say) is no failure; a
      // call that ends is.
      if (!co_await Quiet(p, 150ms, 3s) && p.closed) {
        p.failed = true;
        p.why = "the call closed during the keys";
      }
    }
  } catch (const std::exception& e) {
    p.failed = true;
    p.why = e.what();
  }
  ++done;
}

void RunUntil(asio::io_context& io, const int& count, int target) {
  while (count < target) {
    if (io.run_one_for(1s) == 0 && io.stopped()) io.restart();
  }
}

struct Played {
  double rss_before_kb = 0;
  double rss_playing_kb = 0;
  double cpu_ms = 0;
  std::size_t keys = 0;
  std::size_t key_bytes = 0;  // what the door sent for the keys
  int failures = 0;
};

// N pages into games at once, on a host of their own.
Played PlayGames(HostProcess& host, asio::io_context& io, std::vector<std::unique_ptr<Page>>& pages, int n,
                 bool can_return, int keys) {
  Played played;
  played.rss_before_kb = MemoryOf(host.pid()).value_or(Memory{}).rss_kb;
  int at_board = 0;
  for (int i = 0; i < n; ++i) {
    pages.push_back(std::make_unique<Page>(io));
    asio::co_spawn(io, ToBoard(*pages.back(), host.web_port(), can_return, at_board), asio::detached);
  }
  RunUntil(io, at_board, n);
  const double cpu_before = CpuNs(host.pid()).value_or(0);
  std::size_t bytes_before = 0;
  for (const auto& p : pages) bytes_before += p->screen_bytes.size();
  int done = 0;
  for (auto& p : pages) asio::co_spawn(io, PressKeys(*p, keys, done), asio::detached);
  RunUntil(io, done, n);
  played.cpu_ms = (CpuNs(host.pid()).value_or(0) - cpu_before) / 1e6;
  host.Log();
  played.rss_playing_kb = MemoryOf(host.pid()).value_or(Memory{}).rss_kb;
  for (const auto& p : pages) played.key_bytes += p->screen_bytes.size();
  played.key_bytes -= bytes_before;
  for (const auto& p : pages) {
    played.keys += p->keys;
    if (p->failed) {
      ++played.failures;
      std::fprintf(stderr, "a caller failed: %s\n", p->why.c_str());
    }
  }
  return played;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

bool WaitForLog(HostProcess& host, const std::string& part, std::size_t count, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (Count(host.Log(), part) >= count) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A page back with its token: from the connect to the repaint's arrival.
struct Return {
  double ms = 0;
  std::size_t repaint_bytes = 0;
  bool board_shown = false;
};

awaitable<void> ComeBack(Page& p, unsigned short port, const std::string& token, Return& r, bool& done) {
  const auto start = Clock::now();
  try {
    co_await Connect(p, port, true, token);
    // The greeting, then the repaint in one message.
    for (;;) {
      p.in.clear();
      co_await p.ws.async_read(p.in, use_awaitable);
      if (!p.ws.got_text()) break;
    }
    r.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const std::string repaint = beast::buffers_to_string(p.in.cdata());
    r.repaint_bytes = repaint.size();
    r.board_shown = repaint.find("Moves:") != std::string::npos;
    beast::error_code ignored;
    p.ws.next_layer().close(ignored);
  } catch (const std::exception&) {
    r.board_shown = false;
  }
  done = true;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// The model alone, fed what a page received of its game.
void ModelAlone(const std::string& game) {
  using kavro::host::ScreenCharset;
  using kavro::host::ScreenModel;
  ScreenModel model(ScreenCharset::kUtf8);
  const std::size_t fresh = model.HeldBytes();
  constexpr int kRounds = 200;
  std::vector<double> feed_us;
  std::vector<double> repaint_us;
  std::size_t repaint_size = 0;
  for (int i = 0; i < kRounds; ++i) {
    const auto t0 = Clock::now();
    for (std::size_t at = 0; at < game.size(); at += 16384) model.Feed(std::string_view(game).substr(at, 16384));
    const auto t1 = Clock::now();
    repaint_size = model.Repaint().size();
    const auto t2 = Clock::now();
    feed_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    repaint_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  std::printf(
      "| the screen model alone | libvterm holds %zu bytes fresh, %zu after the game fed %d times | "
      "feeding the game's %zu bytes: %.0f µs (%.1f ns a byte) | a repaint (%zu bytes): %.1f µs |\n",
      fresh, model.HeldBytes(), kRounds, game.size(), Percentile(feed_us, 0.5),
      Percentile(feed_us, 0.5) * 1000 / static_cast<double>(std::max<std::size_t>(1, game.size())), repaint_size,
      Percentile(repaint_us, 0.5));
}

}  // namespace

int main(int argc, char* argv[]) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr, "usage: held_calls [--host PATH] [--door PATH] [--callers N] [--keys K]\n");
    return 2;
  }
  const int n = o.callers;
  auto host_for = [&](const kavro::bench::DoorDir& dir) {
    return std::make_unique<HostProcess>(std::vector<std::string>{o.host, "--port", "0", "--web", "0", "--door", o.door,
                                                                  "--dir", dir.str(), "--nodes", std::to_string(n),
                                                                  "--per-ip", "0", "--hold", "600"});
  };

  // Pages that cannot come back: the host as before.
  kavro::bench::DoorDir plain_dir;
  auto plain_host = host_for(plain_dir);
  asio::io_context plain_io;
  std::vector<std::unique_ptr<Page>> plain_pages;
  const Played plain = PlayGames(*plain_host, plain_io, plain_pages, n, false, o.keys);
  for (auto& p : plain_pages) p->ws.next_layer().close();
  plain_io.run_for(2s);
  plain_host.reset();

  // Pages that can.
  kavro::bench::DoorDir dir;
  auto host = host_for(dir);
  asio::io_context io;
  std::vector<std::unique_ptr<Page>> pages;
  const Played resumable = PlayGames(*host, io, pages, n, true, o.keys);
  for (auto& p : pages) p->ws.next_layer().close();  // every connection lost at once
  io.run_for(500ms);
  const bool all_held = WaitForLog(*host, "call held for", static_cast<std::size_t>(n), 30s);
  std::this_thread::sleep_for(300ms);
  host->Log();
  const double rss_held_kb = MemoryOf(host->pid()).value_or(Memory{}).rss_kb;

  std::vector<double> return_ms;
  std::vector<double> repaint_bytes;
  int not_shown = 0;
  for (const auto& p : pages) {
    asio::io_context back_io;
    Page back(back_io);
    Return r;
    bool done = false;
    asio::co_spawn(back_io, ComeBack(back, host->web_port(), p->token, r, done), asio::detached);
    back_io.run();
    if (!r.board_shown) {
      ++not_shown;
      continue;
    }
    return_ms.push_back(r.ms);
    repaint_bytes.push_back(static_cast<double>(r.repaint_bytes));
    // The page goes again: held once more, for the next reading.
  }
  const bool all_resumed = WaitForLog(*host, "held call resumed", static_cast<std::size_t>(n), 30s);

  auto per_key = [](const Played& p) {
    return p.cpu_ms * 1000 / static_cast<double>(std::max<std::size_t>(1, p.keys));
  };
  std::printf("| %d browser callers, %d keys each | pages that cannot come back | pages that can (held) |\n", n,
              o.keys);
  std::printf("| --- | --- | --- |\n");
  auto bytes_per_key = [](const Played& p) {
    return static_cast<double>(p.key_bytes) / static_cast<double>(std::max<std::size_t>(1, p.keys));
  };
  std::printf(
      "| host CPU per arrow key that moved a board | %.1f µs (%zu keys, %.0f bytes each) | %.1f µs (%zu keys, %.0f "
      "bytes each) "
      "|\n",
      per_key(plain), plain.keys, bytes_per_key(plain), per_key(resumable), resumable.keys, bytes_per_key(resumable));
  std::printf(
      "| host memory per call, at their boards | %.1f kB (VmRSS %.0f -> %.0f kB) | %.1f kB (VmRSS %.0f -> %.0f kB) |\n",
      (plain.rss_playing_kb - plain.rss_before_kb) / n, plain.rss_before_kb, plain.rss_playing_kb,
      (resumable.rss_playing_kb - resumable.rss_before_kb) / n, resumable.rss_before_kb, resumable.rss_playing_kb);
  std::printf("| host memory per call, every connection dropped and the calls held | | %.1f kB (VmRSS %.0f kB)%s |\n",
              (rss_held_kb - resumable.rss_before_kb) / n, rss_held_kb, all_held ? "" : " (not all held!)");
  std::printf(
      "| reconnect to repainted screen, one page at a time | | p50 %.3f ms, p99 %.3f ms over %zu; repaint %.0f bytes "
      "(p50)%s |\n",
      Percentile(return_ms, 0.5), Percentile(return_ms, 0.99), return_ms.size(), Percentile(repaint_bytes, 0.5),
      not_shown == 0 && all_resumed ? "" : " (some returns failed!)");
  std::printf("| failures | %d | %d |\n", plain.failures, resumable.failures + not_shown);
  ModelAlone(pages.front()->screen_bytes);
  return 0;
}
