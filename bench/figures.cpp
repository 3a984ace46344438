// figures: what the door costs a board, measured on real processes.
//
// Every door run is a remote run as a BBS starts it: build/kavro forked and
// exec'd with one end of a socketpair inherited (-N1 -S<fd>), in a fresh door
// directory with an empty SCORES; this program plays the caller on the other
// end. Measured, each over several runs and summed up as medians:
//   - start-up: fork to the first byte on the socket, beside the same for a
//     minimal program (this one, re-exec'd, writing one byte);
//   - key to the first byte of the answer, for the keys of a scripted visit;
//   - CPU and wake-ups (voluntary context switches) per second of a node
//     waiting at the menu, beside a 1 ms sleep-and-poll loop measured in the
//     same window;
//   - resident memory of one node, and of many nodes at once;
//   - bytes sent to the caller for the whole scripted visit: the menu, "P",
//     a fixed list of arrow keys, "Q", "N", and a key at the scoreboard.
//
//   figures [--door PATH] [--runs N] [--startup-runs N] [--idle-seconds S]
//           [--moves N] [--nodes N] [--quiet MS]
//
// PATH defaults to "kavro" next to this program. Measure a build without
// sanitizers (Release or RelWithDebInfo).

#include <sys/utsname.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/door_dir.h"
#include "bench/figures_node.h"
#include "bench/medians.h"
#include "bench/poll_baseline.h"
#include "bench/proc_readings.h"

namespace {

using namespace kavro::bench;
using namespace std::chrono_literals;

struct Options {
  std::string door;
  int runs = 5;
  int startup_runs = 21;
  double idle_seconds = 3.0;
  int moves = 20;
  int nodes = 16;
  int quiet_ms = 300;
};

std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

bool ParseOptions(int argc, char* argv[], Options& o) {
  o.door = (std::filesystem::path(SelfPath()).parent_path() / "kavro").string();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (v == nullptr) return false;
    ++i;
    if (a == "--door")
      o.door = std::filesystem::absolute(v).string();
    else if (a == "--runs")
      o.runs = std::max(1, std::atoi(v));
    else if (a == "--startup-runs")
      o.startup_runs = std::max(1, std::atoi(v));
    else if (a == "--idle-seconds")
      o.idle_seconds = std::max(0.5, std::atof(v));
    else if (a == "--moves")
      o.moves = std::max(0, std::atoi(v));
    else if (a == "--nodes")
      o.nodes = std::max(1, std::atoi(v));
    else if (a == "--quiet")
      o.quiet_ms = std::max(100, std::atoi(v));
    else
      return false;
  }
  return true;
}

// The start-up baseline: the least a program can do on its node.
int BaselineFirstByte(int fd) {
  if (write(fd, "x", 1) != 1) return 1;
  char c;
  while (read(fd, &c, 1) > 0) {
  }
  return 0;
}

std::vector<std::string> DoorArgs(int fd) { return {"-N1", "-S" + std::to_string(fd)}; }

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string OneLine(const char* path, const char* key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (key == nullptr || line.rfind(key, 0) == 0) {
      const auto colon = line.find(':');
      return key == nullptr || colon == std::string::npos ? line : line.substr(colon + 2);
    }
  }
  return "?";
}

// ---- start-up -------------------------------------------------------------

struct StartupFigures {
  std::vector<double> door_ms, base_ms;
};

StartupFigures MeasureStartup(const Options& o) {
  StartupFigures f;
  const DoorDir dir;
  const std::string self = SelfPath();
  for (int i = 0; i < o.startup_runs; ++i) {
    {
      Node door(o.door, DoorArgs, dir.str());
      if (const auto t = FirstByteAt(door.caller(), 10'000)) f.door_ms.push_back(Ms(*t - door.started()));
    }
    {
      Node base(
          self,
          [](int fd) {
            return std::vector<std::string>{"--baseline-first-byte", std::to_string(fd)};
          },
          dir.str());
      if (const auto t = FirstByteAt(base.caller(), 10'000)) f.base_ms.push_back(Ms(*t - base.started()));
    }
  }
  return f;
}

// ---- one scripted visit: idle, memory, latency, bytes ----------------------

struct VisitFigures {
  double door_cpu_ms_s = 0, door_wake_s = 0, base_cpu_ms_s = 0, base_wake_s = 0;
  Memory door_memory, base_memory;
  std::size_t idle_bytes = 0;  // sent while nobody typed: should be none
  std::vector<double> move_latency_ms, menu_latency_ms;
  int moves_answered = 0;
  int unanswered_menu_keys = 0;
  std::size_t bytes = 0;
  bool ended = false;
  int exit_code = -1;
};

// Arrow keys as a caller's terminal sends them, in a fixed order that keeps
// a game going (mostly down and left, so moves rarely run out).
std::vector<std::string> MoveKeys(int count) {
  static const char* const kCycle[] = {"\x1b[B", "\x1b[D", "\x1b[B", "\x1b[D", "\x1b[C", "\x1b[A"};
  std::vector<std::string> keys;
  for (int i = 0; i < count; ++i) keys.emplace_back(kCycle[i % 6]);
  return keys;
}

std::optional<VisitFigures> MeasureVisit(const Options& o) {
  VisitFigures f;
  const DoorDir dir;
  Node door(o.door, DoorArgs, dir.str());
  const int caller = door.caller();

  // The menu: title, both tiles grown in, then the key wait.
  f.bytes += ReadUntilQuiet(caller, std::max(o.quiet_ms, kQuietBeforeMenuMs), 30'000).bytes;
  const auto memory = MemoryOf(door.pid());
  if (!memory) return std::nullopt;
  f.door_memory = *memory;

  {
    Node base(
        SelfPath(),
        [](int fd) {
          return std::vector<std::string>{"--baseline-poll", std::to_string(fd)};
        },
        dir.str());
    std::this_thread::sleep_for(200ms);
    const auto d0 = CpuNs(door.pid()), dw0 = VoluntarySwitches(door.pid());
    const auto b0 = CpuNs(base.pid()), bw0 = VoluntarySwitches(base.pid());
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(o.idle_seconds));
    const auto d1 = CpuNs(door.pid()), dw1 = VoluntarySwitches(door.pid());
    const auto b1 = CpuNs(base.pid()), bw1 = VoluntarySwitches(base.pid());
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    const auto base_memory = MemoryOf(base.pid());
    if (!d0 || !d1 || !dw0 || !dw1 || !b0 || !b1 || !bw0 || !bw1 || !base_memory) return std::nullopt;
    f.door_cpu_ms_s = (*d1 - *d0) / 1e6 / secs;
    f.door_wake_s = (*dw1 - *dw0) / secs;
    f.base_cpu_ms_s = (*b1 - *b0) / 1e6 / secs;
    f.base_wake_s = (*bw1 - *bw0) / secs;
    f.base_memory = *base_memory;
  }
  f.idle_bytes = ReadUntilQuiet(caller, 0, 100).bytes;
  f.bytes += f.idle_bytes;

  // Each key is typed once the screen has settled, so the door is waiting.
  auto type = [&](const std::string& key, bool must_answer) -> bool {
    const auto sent = Clock::now();
    if (!SendAll(caller, key)) return false;
    const auto first = FirstByteAt(caller, must_answer ? 5'000 : o.quiet_ms);
    if (first) {
      (must_answer ? f.menu_latency_ms : f.move_latency_ms).push_back(Ms(*first - sent));
      if (!must_answer) ++f.moves_answered;
    } else if (must_answer) {
      ++f.unanswered_menu_keys;
    }
    const Received r = ReadUntilQuiet(caller, o.quiet_ms, 30'000);
    f.bytes += r.bytes;
    return !r.closed;
  };
  bool open = type("P", true);
  for (const auto& key : MoveKeys(o.moves)) open = open && type(key, false);
  open = open && type("Q", true);  // the lose screen and its question
  open = open && type("N", true);  // no more games: the scoreboard
  if (open) {
    // A key at the scoreboard ends the visit; the door closes its end.
    SendAll(caller, "\r");
    const Received r = ReadUntilQuiet(caller, 5'000, 15'000);
    f.bytes += r.bytes;
    f.ended = r.closed;
  }
  const auto code = door.WaitExit(5s);
  f.exit_code = code.value_or(-1);
  return f;
}

// ---- many nodes at once ----------------------------------------------------

struct NodesFigures {
  std::vector<double> rss_kb, hwm_kb, pss_kb;  // one entry per node
};

std::optional<NodesFigures> MeasureNodes(const Options& o) {
  const DoorDir dir;  // one door directory: the nodes share SCORES, as on a board
  std::vector<std::unique_ptr<Node>> nodes;
  for (int i = 0; i < o.nodes; ++i) nodes.push_back(std::make_unique<Node>(o.door, DoorArgs, dir.str()));
  // All at their menus: a whole pass over the nodes with nothing new.
  for (int pass = 0; pass < 100; ++pass) {
    std::size_t got = 0;
    for (const auto& n : nodes) got += ReadUntilQuiet(n->caller(), pass == 0 ? o.quiet_ms : 50, 30'000).bytes;
    if (got == 0 && pass > 0) break;
  }
  NodesFigures f;
  for (const auto& n : nodes) {
    const auto m = MemoryOf(n->pid());
    if (!m) return std::nullopt;
    f.rss_kb.push_back(m->rss_kb);
    f.hwm_kb.push_back(m->hwm_kb);
    f.pss_kb.push_back(m->pss_kb);
  }
  return f;
}

double Sum(const std::vector<double>& v) {
  double s = 0;
  for (const double x : v) s += x;
  return s;
}

const char* Verdict(bool met) { return met ? "met" : "**missed**"; }

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 3 && std::string(argv[1]) == "--baseline-first-byte") return BaselineFirstByte(std::atoi(argv[2]));
  if (argc == 3 && std::string(argv[1]) == "--baseline-poll") return kavro::bench::RunPollBaseline(std::atoi(argv[2]));
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: figures [--door PATH] [--runs N] [--startup-runs N] [--idle-seconds S] [--moves N]\n"
                 "               [--nodes N] [--quiet MS]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  utsname un{};
  uname(&un);
  std::printf("door: %s\nmachine: %ld CPUs online (nproc), %s, Linux %s\nload average before: %s\n\n", o.door.c_str(),
              sysconf(_SC_NPROCESSORS_ONLN), OneLine("/proc/cpuinfo", "model name").c_str(), un.release,
              OneLine("/proc/loadavg", nullptr).c_str());
  std::fflush(stdout);

  const StartupFigures startup = MeasureStartup(o);
  std::printf("start-up: %zu door runs, %zu baseline runs\n", startup.door_ms.size(), startup.base_ms.size());

  std::vector<VisitFigures> visits;
  std::printf("\n%3s %9s %8s %9s %8s %9s %9s %8s %8s %7s %9s %4s\n", "run", "door ms/s", "wake/s", "base ms/s",
              "wake/s", "RSS kB", "HWM kB", "move ms", "menu ms", "moves", "bytes", "exit");
  for (int i = 1; i <= o.runs; ++i) {
    const auto v = MeasureVisit(o);
    if (!v) {
      std::fprintf(stderr, "figures: the door or the baseline stopped running during run %d\n", i);
      return 1;
    }
    std::printf("%3d %9.4f %8.2f %9.4f %8.2f %9.0f %9.0f %8.3f %8.3f %3d/%-3d %9zu %4d%s%s\n", i, v->door_cpu_ms_s,
                v->door_wake_s, v->base_cpu_ms_s, v->base_wake_s, v->door_memory.rss_kb, v->door_memory.hwm_kb,
                Median(v->move_latency_ms), Median(v->menu_latency_ms), v->moves_answered, o.moves, v->bytes,
                v->exit_code, v->ended ? "" : " (did not end)", v->idle_bytes ? " (sent bytes while idle)" : "");
    std::fflush(stdout);
    visits.push_back(*v);
  }

  std::vector<double> node_rss, node_hwm, node_pss, total_rss, total_pss;
  for (int i = 1; i <= o.runs; ++i) {
    const auto n = MeasureNodes(o);
    if (!n) {
      std::fprintf(stderr, "figures: a node stopped running with %d nodes at once\n", o.nodes);
      return 1;
    }
    node_rss.push_back(Median(n->rss_kb));
    node_hwm.push_back(Median(n->hwm_kb));
    node_pss.push_back(Median(n->pss_kb));
    total_rss.push_back(Sum(n->rss_kb));
    total_pss.push_back(Sum(n->pss_kb));
  }

  std::vector<double> door_cpu, door_wake, base_cpu, base_wake, rss, hwm, base_rss, move_lat, menu_lat, bytes;
  int unanswered = 0, bad_exits = 0;
  for (const auto& v : visits) {
    door_cpu.push_back(v.door_cpu_ms_s);
    door_wake.push_back(v.door_wake_s);
    base_cpu.push_back(v.base_cpu_ms_s);
    base_wake.push_back(v.base_wake_s);
    rss.push_back(v.door_memory.rss_kb);
    hwm.push_back(v.door_memory.hwm_kb);
    base_rss.push_back(v.base_memory.rss_kb);
    move_lat.insert(move_lat.end(), v.move_latency_ms.begin(), v.move_latency_ms.end());
    menu_lat.insert(menu_lat.end(), v.menu_latency_ms.begin(), v.menu_latency_ms.end());
    bytes.push_back(static_cast<double>(v.bytes));
    unanswered += v.unanswered_menu_keys;
    if (v.exit_code != 0 || !v.ended) ++bad_exits;
  }

  const double start_ms = Median(startup.door_ms);
  const double all_lat = Median([&] {
    auto all = move_lat;
    all.insert(all.end(), menu_lat.begin(), menu_lat.end());
    return all;
  }());
  const double cpu = Median(door_cpu), bcpu = Median(base_cpu);
  const double node_mib = Median(rss) / 1024, many_mib = Median(node_rss) / 1024;

  std::printf("\nload average after: %s\n", OneLine("/proc/loadavg", nullptr).c_str());
  std::printf("random seed: not fixable (the door seeds from the clock at start), so the bytes are a median\n");
  std::printf("\n| figure | KAVRO | baseline (same run) | target |\n| --- | --- | --- | --- |\n");
  std::printf(
      "| start-up, fork to first byte on the socket (median of %zu) | %.2f ms | %.2f ms (a program that "
      "writes one byte) | < 20 ms: %s |\n",
      startup.door_ms.size(), start_ms, Median(startup.base_ms), Verdict(start_ms < 20));
  std::printf("| key to first output byte, arrow keys in a game (median of %zu) | %.3f ms | | < 2 ms: %s |\n",
              move_lat.size(), Median(move_lat), Verdict(!move_lat.empty() && Median(move_lat) < 2));
  std::printf("| key to first output byte, menu and end-screen keys (median of %zu) | %.3f ms | | < 2 ms: %s |\n",
              menu_lat.size(), Median(menu_lat), Verdict(!menu_lat.empty() && Median(menu_lat) < 2));
  // A door that ran not at all in the window has no ratio to the baseline.
  const std::string ratio = cpu > 0 ? "1/" + std::to_string(static_cast<long>(bcpu / cpu + 0.5)) : "no CPU at all";
  std::printf(
      "| CPU of a node waiting for a key (median of %zu × %.1f s) | %.4f ms/s | %.4f ms/s (1 ms "
      "sleep-and-poll loop) | ≤ 1/20 of baseline: %s (%s) |\n",
      door_cpu.size(), o.idle_seconds, cpu, bcpu, Verdict(bcpu > 0 && cpu <= bcpu / 20), ratio.c_str());
  std::printf("| wake-ups of a waiting node (voluntary context switches) | %.2f /s | %.2f /s | |\n", Median(door_wake),
              Median(base_wake));
  std::printf(
      "| resident memory, one node at the menu: VmRSS / VmHWM | %.0f / %.0f kB | %.0f kB VmRSS | < 4 MiB: "
      "%s |\n",
      Median(rss), Median(hwm), Median(base_rss), Verdict(node_mib < 4));
  std::printf(
      "| %d nodes at once, per node: VmRSS / VmHWM / Pss (median node, median of %zu runs) | %.0f / %.0f / "
      "%.0f kB | | < 4 MiB: %s |\n",
      o.nodes, node_rss.size(), Median(node_rss), Median(node_hwm), Median(node_pss), Verdict(many_mib < 4));
  std::printf("| %d nodes at once, total: VmRSS / Pss (shared pages counted once) | %.0f / %.0f kB | | |\n", o.nodes,
              Median(total_rss), Median(total_pss));
  std::printf(
      "| bytes to the caller, scripted visit (%d arrow keys; median, min–max of %zu) | %.0f (%.0f–%.0f) | | "
      "|\n",
      o.moves, bytes.size(), Median(bytes), Min(bytes), Max(bytes));
  std::printf("\nall keys: median %.3f ms; menu keys unanswered: %d; visits not ending with code 0: %d\n", all_lat,
              unanswered, bad_exits);
  return 0;
}
