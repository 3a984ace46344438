// records: nodes that finish their games at the same moment, each recording
// its game in a full scoreboard, one door directory shared by all.
//
// Two measurements for each count N:
//   - doors: N real doors (-N<node> -S<fd>, a socketpair end each), each in
//     a game; "Q" goes to all of them at once, and for each the time from
//     its "Q" to its "Play Again" prompt (the game recorded in between) is
//     taken: median, and the last one (every game recorded by then);
//   - records: N processes of this program that record one game each
//     (RecordGameResult, the same code) after one barrier, with the file
//     layer's hook counting their fsyncs and timing how long each holds the
//     lock: median hold, fsyncs per record, and all recorded after.
// With two --dir given (two clients' mounts of one shared directory), N
// nodes run on each: 2N in all.
//
//   records [--door PATH] [--dir DIR]... [--sizes 1,8,32,128] [--runs R]
//           [--what doors,records]
//
// --door defaults to "kavro" next to this program; without --dir a fresh
// directory under $TMPDIR is used. Each figure is the median over --runs
// runs (default 3). Measure builds without sanitizers.

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/door_dir.h"
#include "bench/figures_node.h"
#include "bench/medians.h"
#include "door/platform/file_io.h"
#include "door/run/door_records.h"
#include "game/board.h"
#include "game/scores.h"

namespace {

using namespace kavro::bench;
namespace fs = std::filesystem;

struct Options {
  std::string door;
  std::vector<std::string> dirs;
  std::vector<int> sizes = {1, 8, 32, 128};
  int runs = 3;
  bool doors = true;
  bool records = true;
};

std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

bool Parse(int argc, char* argv[], Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const std::string v = argv[++i];
    if (a == "--door") {
      o.door = fs::absolute(v).string();
    } else if (a == "--dir") {
      o.dirs.push_back(fs::absolute(v).string());
    } else if (a == "--sizes") {
      o.sizes.clear();
      std::stringstream list(v);
      for (std::string n; std::getline(list, n, ',');) o.sizes.push_back(std::max(1, std::atoi(n.c_str())));
    } else if (a == "--runs") {
      o.runs = std::max(1, std::atoi(v.c_str()));
    } else if (a == "--what") {
      o.doors = v.find("doors") != std::string::npos;
      o.records = v.find("records") != std::string::npos;
    } else {
      return false;
    }
  }
  if (o.door.empty()) o.door = (fs::path(SelfPath()).parent_path() / "kavro").string();
  return true;
}

// Ten games in the scoreboard, so every record shifts the full list; and
// nothing else in SCORES but the lock file.
void FillScoreboard(const std::string& dir) {
  for (const auto& entry : fs::directory_iterator(fs::path(dir) / "SCORES")) {
    if (entry.path().filename() != "SCORES.LCK") fs::remove(entry.path());
  }
  for (int k = 1; k <= 10; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "SCORE.%03d", k);
    std::ofstream(fs::path(dir) / "SCORES" / name, std::ios::binary)
        << "Earlier Caller " << k << "             3/7/2024        10     100     64\xfa";
  }
}

// Reads every caller until each has shown `text` (or limit_ms pass); the
// moment each did, or nullopt.
std::vector<std::optional<Clock::time_point>> UntilEachShows(const std::vector<std::unique_ptr<Node>>& nodes,
                                                             const std::string& text, int limit_ms) {
  std::vector<std::optional<Clock::time_point>> at(nodes.size());
  std::vector<std::string> tail(nodes.size());
  std::vector<pollfd> set;
  for (const auto& n : nodes) set.push_back({n->caller(), POLLIN, 0});
  const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  std::size_t left = nodes.size();
  char buf[16384];
  while (left > 0 && Clock::now() < deadline) {
    if (poll(set.data(), set.size(), 50) <= 0) continue;
    const auto now = Clock::now();
    for (std::size_t i = 0; i < set.size(); ++i) {
      if (!(set[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = read(set[i].fd, buf, sizeof buf);
      if (n <= 0) {
        set[i].fd = -1;
        continue;
      }
      tail[i].append(buf, static_cast<std::size_t>(n));
      if (!at[i] && tail[i].find(text) != std::string::npos) {
        at[i] = now;
        --left;
      }
      if (tail[i].size() > 4096) tail[i].erase(0, tail[i].size() - 256);
    }
  }
  return at;
}

struct DoorFigures {
  double median_ms = 0;  // one node's "Q" to its prompt
  double last_ms = 0;    // the first "Q" to the last prompt
  int failures = 0;
};

DoorFigures MeasureDoors(const Options& o, const std::vector<std::string>& dirs, int per_dir) {
  for (const std::string& dir : dirs) FillScoreboard(dir);
  std::vector<std::unique_ptr<Node>> nodes;
  int number = 0;
  for (int i = 0; i < per_dir; ++i) {
    for (const std::string& dir : dirs) {
      const int node = ++number;
      nodes.push_back(std::make_unique<Node>(
          o.door,
          [node](int fd) {
            return std::vector<std::string>{"-N" + std::to_string(node), "-S" + std::to_string(fd)};
          },
          dir));
    }
  }
  DoorFigures f;
  for (const auto& at : UntilEachShows(nodes, "uit", 60'000)) f.failures += at ? 0 : 1;
  for (const auto& n : nodes) SendAll(n->caller(), "P");
  for (const auto& at : UntilEachShows(nodes, "Moves: ", 60'000)) f.failures += at ? 0 : 1;
  ReadUntilQuiet(nodes.front()->caller(), 200, 2'000);
  std::vector<Clock::time_point> sent;
  for (const auto& n : nodes) {
    sent.push_back(Clock::now());
    SendAll(n->caller(), "Q");
  }
  const auto prompts = UntilEachShows(nodes, "Play Again", 120'000);
  std::vector<double> each;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!prompts[i]) {
      ++f.failures;
      continue;
    }
    const double ms = std::chrono::duration<double, std::milli>(*prompts[i] - sent[i]).count();
    each.push_back(ms);
    f.last_ms = std::max(f.last_ms, std::chrono::duration<double, std::milli>(*prompts[i] - sent.front()).count());
  }
  f.median_ms = Median(each);
  return f;
}

struct RecordFigures {
  double hold_ms = 0;        // median time one record holds the lock
  double syncs = 0;          // median fsyncs (files and directories) per record
  double all_ms = 0;         // barrier to the last record done
  double per_record_ms = 0;  // all_ms / records
  int failures = 0;
};

// One recording node: waits for the barrier, records, reports
// "<hold us> <syncs> <done us after go>".
[[noreturn]] void RecordOnce(const std::string& dir, int node, int barrier, int report, Clock::time_point base) {
  if (chdir(dir.c_str()) != 0) _exit(3);
  Clock::time_point locked{};
  double hold_us = 0;
  int syncs = 0;
  kavro::platform::SetFileHook([&](kavro::platform::FileOp op, const std::string&) {
    using kavro::platform::FileOp;
    if (op == FileOp::kSync || op == FileOp::kSyncDirectory) ++syncs;
    if (op == FileOp::kLocked) locked = Clock::now();
    if (op == FileOp::kUnlock) hold_us += std::chrono::duration<double, std::micro>(Clock::now() - locked).count();
    return 0;
  });
  kavro::door::DoorDropInfo.RealName = "Bench Node " + std::to_string(node);
  kavro::game::ScoreListKind = "0";
  kavro::game::Moves = 1;
  kavro::game::Score = 2;
  kavro::game::HighestTile = 4;
  char go = 0;
  [[maybe_unused]] const ssize_t got = read(barrier, &go, 1);
  try {
    kavro::game::RecordGameResult();
  } catch (...) {
    _exit(1);
  }
  const double done_us = std::chrono::duration<double, std::micro>(Clock::now() - base).count();
  char line[96];
  const int n = std::snprintf(line, sizeof line, "%.1f %d %.1f\n", hold_us, syncs, done_us);
  [[maybe_unused]] const ssize_t w = write(report, line, static_cast<std::size_t>(n));
  _exit(0);
}

RecordFigures MeasureRecords(const std::vector<std::string>& dirs, int per_dir) {
  for (const std::string& dir : dirs) FillScoreboard(dir);
  int barrier[2];
  int report[2];
  if (pipe(barrier) != 0 || pipe(report) != 0) throw std::runtime_error("pipe failed");
  std::vector<pid_t> children;
  const Clock::time_point base = Clock::now();
  int node = 0;
  for (int i = 0; i < per_dir; ++i) {
    for (const std::string& dir : dirs) {
      ++node;
      const pid_t pid = fork();
      if (pid == 0) {
        close(barrier[1]);
        close(report[0]);
        RecordOnce(dir, node, barrier[0], report[1], base);
      }
      children.push_back(pid);
    }
  }
  close(barrier[0]);
  close(report[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // all at the barrier
  const double go_us = std::chrono::duration<double, std::micro>(Clock::now() - base).count();
  close(barrier[1]);
  std::string lines;
  char buf[4096];
  for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) lines.append(buf, static_cast<std::size_t>(n));
  close(report[0]);
  RecordFigures f;
  for (const pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++f.failures;
  }
  std::vector<double> holds;
  std::vector<double> syncs;
  double last_us = go_us;
  std::stringstream in(lines);
  for (double hold = 0, done = 0, sync = 0; in >> hold >> sync >> done;) {
    holds.push_back(hold / 1000.0);
    syncs.push_back(sync);
    last_us = std::max(last_us, done);
  }
  f.hold_ms = Median(holds);
  f.syncs = Median(syncs);
  f.all_ms = (last_us - go_us) / 1000.0;
  f.per_record_ms = holds.empty() ? 0 : f.all_ms / static_cast<double>(holds.size());
  return f;
}

}  // namespace

int main(int argc, char* argv[]) {
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: records [--door PATH] [--dir DIR]... [--sizes 1,8,...] [--runs R] [--what doors,records]\n");
    return 2;
  }
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  std::optional<DoorDir> own;
  std::vector<std::string> dirs = o.dirs;
  if (dirs.empty()) {
    own.emplace();
    dirs.push_back(own->str());
  }
  for (const std::string& dir : dirs) fs::create_directories(fs::path(dir) / "SCORES");
  const char* where = dirs.size() > 1 ? " a side" : "";
  if (o.doors) {
    std::printf(
        "| nodes%s | game end to play-again prompt, median node | all prompts after | per record | failures |\n",
        where);
    std::printf("| --- | --- | --- | --- | --- |\n");
    for (const int size : o.sizes) {
      std::vector<double> median;
      std::vector<double> last;
      int failures = 0;
      for (int r = 0; r < o.runs; ++r) {
        const DoorFigures f = MeasureDoors(o, dirs, size);
        median.push_back(f.median_ms);
        last.push_back(f.last_ms);
        failures += f.failures;
      }
      const double all = Median(last);
      std::printf("| %d | %.1f ms | %.1f ms | %.2f ms | %d |\n", size, Median(median), all,
                  all / static_cast<double>(size * static_cast<int>(dirs.size())), failures);
      std::fflush(stdout);
    }
  }
  if (o.records) {
    std::printf(
        "\n| nodes%s | lock hold per record (median) | fsyncs per record | all recorded after | per record | failures "
        "|\n",
        where);
    std::printf("| --- | --- | --- | --- | --- | --- |\n");
    for (const int size : o.sizes) {
      std::vector<double> hold, syncs, all, per;
      int failures = 0;
      for (int r = 0; r < o.runs; ++r) {
        const RecordFigures f = MeasureRecords(dirs, size);
        hold.push_back(f.hold_ms);
        syncs.push_back(f.syncs);
        all.push_back(f.all_ms);
        per.push_back(f.per_record_ms);
        failures += f.failures;
      }
      std::printf("| %d | %.2f ms | %.0f | %.1f ms | %.2f ms | %d |\n", size, Median(hold), Median(syncs), Median(all),
                  Median(per), failures);
      std::fflush(stdout);
    }
  }
  return 0;
}
