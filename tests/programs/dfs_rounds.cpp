// dfs_rounds: nodes on two machines sharing one door directory, recording at
// the same instant, round after round; the list checked after every round.
//
//   dfs_rounds --side DIR --side DIR [--brick DIR] [--nodes N] [--rounds R]
//              [--kills] [--seed S]
//
// Each --side is the door directory as one client mounts it (the same
// directory twice for a control run on one machine); --brick is where the
// server keeps it. Each round, N nodes a side (processes started here, each
// in its side's directory) wait at one barrier, then all at once record a
// game of their own and publish the list, as a node does when a caller's
// game ends. With --kills some are SIGKILLed at random moments; a node that
// comes after them (one more publish) takes the lock next. Then, read under
// the lock through each side and straight from the brick:
//   - both sides and the brick show the same slots and the same bulletin;
//   - the list is the previous one shifted by this round's games, each once,
//     every confirmed game (its recording returned) among them;
//   - the bulletin is the list;
//   - no shift file is left, and no temporary file after a round without kills.
// Prints one line a round and "N passed, M failed" at the end; exit 1 when a
// round failed. The kill moments come from --seed (printed).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "door/run/door_records.h"
#include "game/board.h"
#include "game/scores.h"

namespace {

namespace fs = std::filesystem;
namespace game = kavro::game;
using Clock = std::chrono::steady_clock;

struct Options {
  std::vector<std::string> sides;
  std::string brick;
  int nodes = 5;
  int rounds = 20;
  bool kills = false;
  unsigned seed = std::random_device{}();
};

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string NameOf(const std::string& row) {
  if (row.starts_with("<- Nobody Yet ->")) return "";
  std::string name = row.substr(0, std::min<std::size_t>(20, row.size()));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// Runs body in a child in dir; what it writes to the pipe comes back.
struct Child {
  pid_t pid = -1;
  int out = -1;
};

// barrier: the read end of a pipe whose end means go (-1: go at once);
// its write end, which the child must not keep open, is barrier_open.
template <typename Body>
Child Fork(const std::string& dir, int barrier, Body body, int barrier_open = -1) {
  int fds[2];
  if (::pipe(fds) != 0) std::exit(2);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (barrier_open >= 0) ::close(barrier_open);
    if (::chdir(dir.c_str()) != 0) ::_exit(3);
    if (barrier >= 0) {
      char byte;
      [[maybe_unused]] const ssize_t n = ::read(barrier, &byte, 1);  // EOF: go
    }
    try {
      body(fds[1]);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "node in %s: %s\n", dir.c_str(), error.what());
      ::_exit(1);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  return {pid, fds[0]};
}

std::string ReadAll(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

void Put(int fd, const std::string& text) { [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size()); }

// The list as a node reads it on one side, under the lock.
std::optional<game::ScoreRows> RowsThrough(const std::string& side) {
  Child c = Fork(side, -1, [](int out) {
    const game::ScoreRows rows = game::ReadScoreRows(game::Scoreboard);
    std::string text;
    for (const std::string& row : rows) text += row + '\n';
    Put(out, text);
  });
  const std::string text = ReadAll(c.out);
  if (Wait(c.pid) != 0) return std::nullopt;
  game::ScoreRows rows;
  std::size_t at = 0;
  for (std::string& row : rows) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return std::nullopt;
    row = text.substr(at, end - at);
    at = end + 1;
  }
  return rows;
}

std::string SlotsIn(const fs::path& dir) {
  std::string all;
  for (int k = 1; k <= game::kSlotCount; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "SCORE.%03d", k);
    all += Bytes(dir / "SCORES" / name) + "|";
  }
  return all;
}

bool Parse(int argc, char* argv[], Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--side")
      o.sides.push_back(value());
    else if (a == "--brick")
      o.brick = value();
    else if (a == "--nodes")
      o.nodes = std::max(1, std::atoi(value().c_str()));
    else if (a == "--rounds")
      o.rounds = std::max(1, std::atoi(value().c_str()));
    else if (a == "--kills")
      o.kills = true;
    else if (a == "--seed")
      o.seed = static_cast<unsigned>(std::strtoul(value().c_str(), nullptr, 10));
    else
      return false;
  }
  return !o.sides.empty();
}

}  // namespace

int main(int argc, char* argv[]) {
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fprintf(
        stderr,
        "usage: dfs_rounds --side DIR [--side DIR] [--brick DIR] [--nodes N] [--rounds R] [--kills] [--seed S]\n");
    return 2;
  }
  std::printf("dfs_rounds: %zu side(s), %d node(s) a side, %d rounds, %s, seed %u\n", o.sides.size(), o.nodes, o.rounds,
              o.kills ? "SIGKILLs at random moments" : "no kills", o.seed);
  std::fflush(stdout);
  std::mt19937 random(o.seed);
  std::vector<std::string> previous(game::kSlotCount);  // names, "" for an empty row
  if (const std::optional<game::ScoreRows> start = RowsThrough(o.sides[0])) {
    for (int k = 0; k < game::kSlotCount; ++k)
      previous[static_cast<std::size_t>(k)] = NameOf((*start)[static_cast<std::size_t>(k)]);
  } else {
    std::printf("dfs_rounds: the list cannot be read through %s\n", o.sides[0].c_str());
    return 1;
  }
  double round_ms = 200;  // how long a round takes: kill moments fall within it
  int passed = 0;
  int failed = 0;
  int total_kills = 0;
  for (int round = 1; round <= o.rounds; ++round) {
    std::vector<std::string> problems;
    int barrier[2];
    if (::pipe(barrier) != 0) return 2;
    struct Node {
      std::string name;
      Child child;
      bool killed = false;
    };
    std::vector<Node> nodes;
    for (std::size_t s = 0; s < o.sides.size(); ++s) {
      for (int i = 1; i <= o.nodes; ++i) {
        char name[64];
        // Tagged by the run, so no name repeats one an earlier run left.
        std::snprintf(name, sizeof name, "%04x R%03d S%zu N%02d", o.seed & 0xffffu, round, s + 1, i);
        const std::string node_name = name;
        Child c = Fork(
            o.sides[s], barrier[0],
            [node_name](int out) {
              ::signal(SIGPIPE, SIG_IGN);
              kavro::door::DoorDropInfo.RealName = node_name;
              game::ScoreListKind = "0";
              game::Moves = 1;
              game::Score = 2;
              game::HighestTile = 4;
              game::RecordGameResult();
              Put(out, "C");  // confirmed: the game is in
              game::PublishScoreList(game::SelectedList());
            },
            barrier[1]);
        nodes.push_back({node_name, c, false});
      }
    }
    ::close(barrier[0]);
    const auto start = Clock::now();
    ::close(barrier[1]);  // all go
    if (o.kills) {
      // About a third of the nodes, each at its own moment of the round.
      std::vector<std::pair<double, std::size_t>> moments;
      std::uniform_real_distribution<double> when(0, round_ms * 1.2);
      for (std::size_t n = 0; n < nodes.size(); ++n) {
        if (random() % 3 == 0) moments.emplace_back(when(random), n);
      }
      std::sort(moments.begin(), moments.end());
      for (const auto& [ms, n] : moments) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long>(ms * 1000)));
        ::kill(nodes[n].child.pid, SIGKILL);
        nodes[n].killed = true;
      }
    }
    std::set<std::string> confirmed;
    std::set<std::string> started;
    int killed = 0;
    for (Node& n : nodes) {
      const std::string said = ReadAll(n.child.out);
      const int code = Wait(n.child.pid);
      started.insert(n.name);
      if (said == "C") confirmed.insert(n.name);
      if (code == 128 + SIGKILL && n.killed) {
        ++killed;
      } else if (code != 0) {
        problems.push_back(n.name + " ended with " + std::to_string(code));
      }
    }
    const double took_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    round_ms = took_ms;
    total_kills += killed;

    // A node after the kills: it takes the lock next, finishes what a killed
    // one left and publishes.
    if (killed > 0) {
      Child next = Fork(o.sides[static_cast<std::size_t>(round) % o.sides.size()], -1,
                        [](int) { game::PublishScoreList(game::Scoreboard); });
      ReadAll(next.out);
      if (Wait(next.pid) != 0) problems.push_back("the node after the kills failed");
    }

    std::vector<std::string> now(game::kSlotCount);
    // Every side's view, under the lock, and the brick's.
    std::optional<game::ScoreRows> rows;
    std::set<std::string> bulletins;
    std::set<std::string> slot_views;
    for (const std::string& side : o.sides) {
      const std::optional<game::ScoreRows> seen = RowsThrough(side);
      if (!seen) {
        problems.push_back("reading the list through " + side + " failed");
        continue;
      }
      if (rows && *rows != *seen) problems.push_back("the sides show different lists");
      if (!rows) rows = seen;
      bulletins.insert(Bytes(fs::path(side) / "SCORES.ANS"));
      slot_views.insert(SlotsIn(side));
    }
    if (!o.brick.empty()) {
      bulletins.insert(Bytes(fs::path(o.brick) / "SCORES.ANS"));
      slot_views.insert(SlotsIn(o.brick));
    }
    if (slot_views.size() > 1) problems.push_back("the sides and the brick hold different slots");
    if (bulletins.size() > 1) problems.push_back("the sides and the brick hold different bulletins");

    if (rows) {
      for (int k = 0; k < game::kSlotCount; ++k)
        now[static_cast<std::size_t>(k)] = NameOf((*rows)[static_cast<std::size_t>(k)]);
      if (bulletins.size() == 1 && *bulletins.begin() != game::BulletinText(game::Scoreboard, *rows)) {
        problems.push_back("the bulletin is not the list");
      }
      // Previous occupied rows, then this round's games, the oldest dropped.
      std::vector<std::string> before;
      for (const std::string& name : previous) {
        if (!name.empty()) before.push_back(name);
      }
      std::vector<std::string> after;
      for (const std::string& name : now) {
        if (!name.empty()) after.push_back(name);
      }
      std::size_t fresh = 0;
      while (fresh < after.size() && started.contains(after[after.size() - 1 - fresh])) ++fresh;
      const std::set<std::string> distinct(after.begin(), after.end());
      if (distinct.size() != after.size()) problems.push_back("a game is in the list twice");
      const std::size_t kept = after.size() - fresh;
      if (kept > before.size() ||
          !std::equal(after.begin(), after.begin() + static_cast<long>(kept), before.end() - static_cast<long>(kept))) {
        problems.push_back("the list is not the previous one shifted");
      }
      if (after.size() != std::min<std::size_t>(game::kSlotCount, before.size() + fresh)) {
        problems.push_back("rows went missing");
      }
      for (const std::string& name : after) {
        if (!started.contains(name) && std::find(before.begin(), before.end(), name) == before.end()) {
          problems.push_back("a game that never was: " + name);
        }
      }
      // All of this round's games fit in the list: every confirmed one is there.
      if (started.size() <= static_cast<std::size_t>(game::kSlotCount)) {
        for (const std::string& name : confirmed) {
          if (!distinct.contains(name)) problems.push_back("a confirmed game is missing: " + name);
        }
      }
    }

    // What is left lying about.
    int temporaries = 0;
    for (const fs::path& where : {fs::path(o.sides[0]), fs::path(o.sides[0]) / "SCORES"}) {
      for (const auto& entry : fs::directory_iterator(where)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".SHIFT")) problems.push_back("a shift file is left: " + name);
        if (name.ends_with(".tmp")) ++temporaries;
      }
    }
    if (temporaries > 0 && !o.kills) problems.push_back(std::to_string(temporaries) + " temporary files left");

    const bool right = problems.empty();
    std::string was;
    for (const std::string& name : previous) was += " [" + name + "]";
    if (rows) previous = now;
    ++(right ? passed : failed);
    std::printf(
        "round %3d: %s  %zu started, %zu confirmed, %d killed, %zu of them in the list, %.0f ms, %d temporaries%s\n",
        round, right ? "right" : "WRONG", started.size(), confirmed.size(), killed,
        static_cast<std::size_t>(
            std::count_if(now.begin(), now.end(), [&](const std::string& n) { return started.contains(n); })),
        took_ms, temporaries, o.kills ? " (a killed node's, kept until 10 min old)" : "");
    for (const std::string& p : problems) std::printf("           %s\n", p.c_str());
    if (!right) {
      std::string shown;
      for (const std::string& name : now) shown += " [" + name + "]";
      std::printf("           list before:%s\n           list now:%s\n", was.c_str(), shown.c_str());
      for (const Node& n : nodes) {
        std::printf("           %s: %s%s\n", n.name.c_str(), confirmed.contains(n.name) ? "confirmed" : "not confirmed",
                    n.killed ? ", killed" : "");
      }
    }
    std::fflush(stdout);
  }
  std::printf("dfs_rounds: %d SIGKILLs\n", total_kills);
  std::printf("dfs: %d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
