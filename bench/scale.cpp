// scale: many nodes of one door on one machine.
//
// For each size N, N doors are started as a BBS starts them (-N<node>
// -S<fd>, one end of a socketpair inherited each, one shared door
// directory) and brought to their menus. Then:
//   - Pss: the nodes' proportional set sizes summed (shared pages counted once);
//   - waiting: CPU time and wake-ups (voluntary context switches) of all N
//     nodes together over a window while they wait at their menus;
//   - probe: one more node, driven by a process of its own, gets a game and
//     arrow keys; key to the first byte of each answer, p50 / p99, while the
//     other N nodes play (every one of them gets an arrow key in turn);
//   - failures: nodes that never showed their menu, or died.
// Each size runs once for every door named, in the same run, so a door and
// its baseline meet the same machine.
//
//   scale [--door PATH]... [--sizes 1,32,128,256,512] [--seconds S] [--probe-keys K]
//
// --door may be given several times (default: "kavro" next to this program).
// Measure builds without sanitizers (Release or RelWithDebInfo).

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/door_dir.h"
#include "bench/figures_node.h"
#include "bench/medians.h"
#include "bench/proc_readings.h"

namespace {

using namespace kavro::bench;
using namespace std::chrono_literals;

struct Options {
  std::vector<std::string> doors;
  std::vector<int> sizes = {1, 32, 128, 256, 512};
  double seconds = 10.0;
  int probe_keys = 100;
};

std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

bool ParseOptions(int argc, char* argv[], Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (v == nullptr) return false;
    ++i;
    if (a == "--door") {
      o.doors.push_back(std::filesystem::absolute(v).string());
    } else if (a == "--sizes") {
      o.sizes.clear();
      std::stringstream list(v);
      for (std::string n; std::getline(list, n, ',');) o.sizes.push_back(std::max(1, std::atoi(n.c_str())));
    } else if (a == "--seconds") {
      o.seconds = std::max(1.0, std::atof(v));
    } else if (a == "--probe-keys") {
      o.probe_keys = std::max(10, std::atoi(v));
    } else {
      return false;
    }
  }
  if (o.doors.empty()) o.doors.push_back((std::filesystem::path(SelfPath()).parent_path() / "kavro").string());
  return true;
}

// Reads whatever every caller has, until all have been quiet for quiet_ms
// (or limit_ms pass); the nodes that got nothing at all are counted.
int DrainUntilAllQuiet(const std::vector<std::unique_ptr<Node>>& nodes, int quiet_ms, int limit_ms,
                       std::vector<std::size_t>* got = nullptr) {
  std::vector<pollfd> set;
  for (const auto& n : nodes) set.push_back({n->caller(), POLLIN, 0});
  std::vector<std::size_t> bytes(nodes.size(), 0);
  const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  auto last = Clock::now();
  char buf[16384];
  while (Clock::now() < deadline && Clock::now() - last < std::chrono::milliseconds(quiet_ms)) {
    if (poll(set.data(), set.size(), 20) <= 0) continue;
    for (std::size_t i = 0; i < set.size(); ++i) {
      if (!(set[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = read(set[i].fd, buf, sizeof buf);
      if (n > 0) {
        bytes[i] += static_cast<std::size_t>(n);
        last = Clock::now();
      } else {
        set[i].fd = -1;  // closed: the node has gone
      }
    }
  }
  if (got) *got = bytes;
  return static_cast<int>(std::count(bytes.begin(), bytes.end(), 0u));
}

// Reads what the callers have now, without waiting.
void DrainAvailable(const std::vector<std::unique_ptr<Node>>& nodes) {
  std::vector<pollfd> set;
  for (const auto& n : nodes) set.push_back({n->caller(), POLLIN, 0});
  if (poll(set.data(), set.size(), 0) <= 0) return;
  char buf[16384];
  for (const pollfd& p : set) {
    if (p.revents & POLLIN) [[maybe_unused]]
      const ssize_t n = read(p.fd, buf, sizeof buf);
  }
}

// Arrow keys that keep a game going (mostly down and left).
const char* const kArrows[] = {"\x1b[B", "\x1b[D", "\x1b[B", "\x1b[D", "\x1b[C", "\x1b[A"};

// The probe, in a process of its own: "P", then arrow keys, each typed once
// the answer to the last has been quiet for a while. Writes one latency in
// microseconds per line to out_fd.
[[noreturn]] void RunProbe(int caller, int keys, int out_fd) {
  ReadUntilQuiet(caller, kQuietBeforeMenuMs, 30'000);  // the menu
  SendAll(caller, "P");
  ReadUntilQuiet(caller, 300, 30'000);  // the board
  std::string lines;
  for (int k = 0; k < keys; ++k) {
    const auto sent = Clock::now();
    if (!SendAll(caller, kArrows[k % 6])) break;
    const auto first = FirstByteAt(caller, 5'000);
    if (!first) continue;  // a move that changed nothing sends nothing
    lines += std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(*first - sent).count()) + "\n";
    ReadUntilQuiet(caller, 120, 10'000);
  }
  SendAll(out_fd, lines);
  _exit(0);
}

struct SizeFigures {
  int nodes = 0;
  double pss_kb = 0;
  double cpu_ms = 0;  // all waiting nodes together over the window
  double window_s = 0;
  double wakeups_per_s = 0;
  double probe_p50_ms = 0, probe_p99_ms = 0;
  int probe_answers = 0;
  int failures = 0;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t at = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[at];
}

SizeFigures MeasureSize(const std::string& door, int size, const Options& o) {
  SizeFigures f;
  f.nodes = size;
  const DoorDir dir;
  std::vector<std::unique_ptr<Node>> nodes;
  for (int i = 0; i < size; ++i) {
    const int node_number = i + 1;
    nodes.push_back(std::make_unique<Node>(
        door,
        [node_number](int fd) {
          return std::vector<std::string>{"-N" + std::to_string(node_number), "-S" + std::to_string(fd)};
        },
        dir.str()));
  }
  f.failures = DrainUntilAllQuiet(nodes, kQuietBeforeMenuMs, 120'000);

  // Waiting at the menu: the kernel's own counts, summed over the nodes.
  std::this_thread::sleep_for(1s);
  auto sum = [&](auto reading) {
    double total = 0;
    for (const auto& n : nodes) total += reading(n->pid()).value_or(0);
    return total;
  };
  const double cpu0 = sum(CpuNs), wake0 = sum(VoluntarySwitches);
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
  const double cpu1 = sum(CpuNs), wake1 = sum(VoluntarySwitches);
  f.window_s = std::chrono::duration<double>(Clock::now() - t0).count();
  f.cpu_ms = (cpu1 - cpu0) / 1e6;
  f.wakeups_per_s = (wake1 - wake0) / f.window_s;
  for (const auto& n : nodes) {
    if (const auto m = MemoryOf(n->pid())) f.pss_kb += m->pss_kb;
  }
  DrainUntilAllQuiet(nodes, 50, 1'000);  // anything they sent while waiting

  // The probe node, driven from its own process while the others play.
  Node probe(
      door,
      [size](int fd) {
        return std::vector<std::string>{"-N" + std::to_string(size + 1), "-S" + std::to_string(fd)};
      },
      dir.str());
  int results[2];
  if (pipe(results) != 0) throw std::runtime_error("pipe failed");
  const pid_t prober = fork();
  if (prober == 0) {
    close(results[0]);
    RunProbe(probe.caller(), o.probe_keys, results[1]);
  }
  close(results[1]);
  for (const auto& n : nodes) SendAll(n->caller(), "P");
  std::string out;
  std::size_t turn = 0;
  char buf[4096];
  for (;;) {
    // One arrow to the next player, then whatever the players sent.
    if (!nodes.empty()) {
      SendAll(nodes[turn % nodes.size()]->caller(), kArrows[(turn / nodes.size()) % 6]);
      ++turn;
    }
    DrainAvailable(nodes);
    pollfd p{results[0], POLLIN, 0};
    if (poll(&p, 1, nodes.empty() ? 100 : std::max(1, 1000 / size)) > 0) {
      const ssize_t n = read(results[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  close(results[0]);
  waitpid(prober, nullptr, 0);
  std::vector<double> latencies_ms;
  std::stringstream lines(out);
  for (std::string line; std::getline(lines, line);) latencies_ms.push_back(std::atof(line.c_str()) / 1000.0);
  f.probe_answers = static_cast<int>(latencies_ms.size());
  f.probe_p50_ms = Percentile(latencies_ms, 0.50);
  f.probe_p99_ms = Percentile(latencies_ms, 0.99);

  for (const auto& n : nodes) {
    int status = 0;
    if (waitpid(n->pid(), &status, WNOHANG) != 0) ++f.failures;  // ended while it should still run
  }
  if (f.probe_answers == 0) ++f.failures;
  return f;
}

}  // namespace

int main(int argc, char* argv[]) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr, "usage: scale [--door PATH]... [--sizes 1,32,...] [--seconds S] [--probe-keys K]\n");
    return 2;
  }
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

  std::printf(
      "| nodes | door | Pss total | CPU of the waiting nodes | wake-ups | probe key to first byte p50 / p99 | failures "
      "|\n");
  std::printf("| --- | --- | --- | --- | --- | --- | --- |\n");
  for (const int size : o.sizes) {
    for (const std::string& door : o.doors) {
      const SizeFigures f = MeasureSize(door, size, o);
      std::printf(
          "| %d | %s | %.0f kB | %.1f ms in %.1f s (%.3f %% of a core) | %.2f /s | %.3f / %.3f ms (%d keys) | %d |\n",
          f.nodes, door.c_str(), f.pss_kb, f.cpu_ms, f.window_s, f.cpu_ms / (f.window_s * 10.0), f.wakeups_per_s,
          f.probe_p50_ms, f.probe_p99_ms, f.probe_answers, f.failures);
      std::fflush(stdout);
    }
  }
  return 0;
}
