// node_cost: what one node and one move cost a board.
//
//   - sends per move: the door started as a board starts it (-N1 -S<fd>) on
//     a SOCK_SEQPACKET socketpair, where every send is one record; this
//     program plays the caller: "P", then arrow keys, each once the door has
//     been quiet for --quiet MS, and counts the records (sends) and bytes of
//     each move that changed the board (its slide and the new tile's
//     grow-in frames);
//   - start-up: fork to the first byte on the socket, beside bench/one_byte,
//     which writes one byte and links against the C library alone; the runs
//     alternate, so both see the same machine.
//
// Memory per node at many nodes is build/scale's (`scale --sizes 1024`).
//
//   node_cost [--door PATH]... [--baseline PATH] [--startup-runs N] [--moves N] [--quiet MS]
//
// --door may be given several times (default: "kavro" next to this program),
// to compare builds in one run.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/beside_self.h"
#include "bench/door_dir.h"
#include "bench/figures_node.h"
#include "bench/medians.h"

namespace {

using namespace kavro::bench;

struct Options {
  std::vector<std::string> doors;
  std::string baseline;
  int startup_runs = 41;
  int moves = 30;
  int quiet_ms = 400;
};

bool ParseOptions(int argc, char* argv[], Options& o) {
  o.baseline = BesideSelf("one_byte");
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const char* v = argv[i + 1];
    if (a == "--door")
      o.doors.push_back(std::filesystem::absolute(v).string());
    else if (a == "--baseline")
      o.baseline = std::filesystem::absolute(v).string();
    else if (a == "--startup-runs")
      o.startup_runs = std::max(1, std::atoi(v));
    else if (a == "--moves")
      o.moves = std::max(1, std::atoi(v));
    else if (a == "--quiet")
      o.quiet_ms = std::max(100, std::atoi(v));
    else
      return false;
  }
  if (argc % 2 == 0) return false;
  if (o.doors.empty()) o.doors.push_back(BesideSelf("kavro"));
  return true;
}

std::vector<std::string> DoorArgs(int fd) { return {"-N1", "-S" + std::to_string(fd)}; }

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::optional<double> FirstByteMs(const std::string& program, const DoorDir& dir) {
  Node node(program, DoorArgs, dir.str());
  const auto at = FirstByteAt(node.caller(), 10'000);
  if (!at) return std::nullopt;
  return Ms(*at - node.started());
}

struct MoveFigures {
  std::vector<double> sends;
  std::vector<double> bytes;
  int keys = 0;
};

MoveFigures MeasureMoves(const std::string& door, const Options& o) {
  MoveFigures f;
  const DoorDir dir;
  Node node(door, DoorArgs, dir.str(), SOCK_SEQPACKET);
  ReadUntilQuiet(node.caller(), std::max(o.quiet_ms, kQuietBeforeMenuMs), 20'000);  // title and menu
  SendAll(node.caller(), "P");
  ReadUntilQuiet(node.caller(), o.quiet_ms, 20'000);  // the new game
  static const char* const kCycle[] = {"\x1b[B", "\x1b[D", "\x1b[B", "\x1b[D", "\x1b[C", "\x1b[A"};
  for (int key = 0; f.sends.size() < static_cast<std::size_t>(o.moves) && key < o.moves * 4; ++key) {
    ++f.keys;
    if (!SendAll(node.caller(), kCycle[key % 6])) break;
    const Received r = ReadUntilQuiet(node.caller(), o.quiet_ms, 20'000);
    if (r.closed) break;
    if (r.bytes == 0) continue;  // a move that changes nothing sends nothing
    f.sends.push_back(static_cast<double>(r.reads));
    f.bytes.push_back(static_cast<double>(r.bytes));
  }
  return f;
}

}  // namespace

int main(int argc, char* argv[]) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: node_cost [--door PATH]... [--baseline PATH] [--startup-runs N] [--moves N] [--quiet MS]\n");
    return 2;
  }
  std::printf(
      "| door | sends per move p50 (min-max, moves) | bytes per move p50 | start-up p50 | one-byte baseline p50 | "
      "ratio |\n");
  std::printf("| --- | --- | --- | --- | --- | --- |\n");
  for (const std::string& door : o.doors) {
    const MoveFigures moves = MeasureMoves(door, o);
    std::vector<double> door_ms, base_ms;
    const DoorDir dir;
    for (int run = 0; run < o.startup_runs; ++run) {
      if (auto t = FirstByteMs(door, dir)) door_ms.push_back(*t);
      if (auto t = FirstByteMs(o.baseline, dir)) base_ms.push_back(*t);
    }
    const double door_p50 = Median(door_ms);
    const double base_p50 = Median(base_ms);
    std::printf("| %s | %.0f (%.0f-%.0f, %zu of %d keys) | %.0f | %.3f ms (%zu runs) | %.3f ms | %.2f |\n",
                door.c_str(), Median(moves.sends), Min(moves.sends), Max(moves.sends), moves.sends.size(), moves.keys,
                Median(moves.bytes), door_p50, door_ms.size(), base_p50, base_p50 > 0 ? door_p50 / base_p50 : 0.0);
  }
  return 0;
}
