// Eight nodes at once in one door directory, every node finishing its games
// at the same moments as the others: after each round the scoreboard's slot
// files hold exactly the last ten games, the older ones moved down in the
// order they finished, none lost and none twice; the bulletin written last
// shows the same list.
//
// The doors run with a clock ten times faster (tests/programs/host_fast_door):
// the grow-in animations of three games a node would otherwise take most of
// the time, and nothing about the shared files depends on the clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/door_host_harness.h"

namespace kavro::test {
namespace {

constexpr int kNodes = 8;
constexpr int kGames = 3;

struct Entry {
  std::string text;  // the record as stored
  std::string name;
  int moves = -1;
};

// The scoreboard's slots from 001 up to the first missing one.
std::vector<Entry> ReadScoreboard(const std::filesystem::path& scores) {
  std::vector<Entry> entries;
  for (int k = 1; k <= 10; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "SCORE.%03d", k);
    std::ifstream in(scores / name, std::ios::binary);
    if (!in) break;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Entry e;
    e.text = bytes.substr(0, bytes.find('\xFA'));
    e.name = e.text.substr(0, std::min<std::size_t>(20, e.text.size()));
    e.name.erase(e.name.find_last_not_of(' ') + 1);
    std::istringstream fields(e.text.size() > 20 ? e.text.substr(20) : "");
    std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
    if (words.size() >= 4) e.moves = std::stoi(words[words.size() - 3]);
    entries.push_back(e);
  }
  return entries;
}

std::string Describe(const std::vector<Entry>& entries) {
  std::string out;
  for (const Entry& e : entries) out += "  [" + e.text + "]\n";
  return out;
}

TEST(ManyNodes, ScoreboardKeepsTheLastTenGamesOfEightNodesFinishingAtOnce) {
  DoorDirectory dir;
  HostConfig config;
  config.door = TestProgram("host_fast_door");
  config.env = {{"KAVRO_CLOCK_SCALE", "10"}};
  config.name = "Node %n";
  config.callers = kNodes;
  config.nodes = kNodes;
  Host host(dir.path(), config);

  std::vector<std::unique_ptr<TcpCaller>> callers;
  for (int i = 0; i < kNodes; ++i) callers.push_back(std::make_unique<TcpCaller>(host.port()));
  // Which caller is which node, by the name its play-again screen shows.
  std::vector<std::string> names(kNodes);
  for (auto& c : callers) ASSERT_TRUE(c->WaitForText(kMenuText));
  for (auto& c : callers) c->Send("P");

  std::vector<Entry> previous;              // the list after the last round
  std::vector<int> last_moves(kNodes, -1);  // each node's last recorded game
  const std::string_view arrows[] = {kLeft, kUp, kRight, kDown};
  std::vector<int> turn(kNodes, 0);
  for (int game = 1; game <= kGames; ++game) {
    for (auto& c : callers) {
      ASSERT_TRUE(c->WaitFor([](const VtermScreen& s) { return ShownMoves(s) == 0; }, "a new game"));
    }
    // Each node's game makes more moves than its game before, so that every
    // stored game can be told from the others.
    for (int round = 0; round < 40; ++round) {
      std::vector<int> behind;
      for (int i = 0; i < kNodes; ++i) {
        if (ShownMoves(callers[i]->screen()).value_or(0) <= last_moves[i]) behind.push_back(i);
      }
      if (behind.empty()) break;
      std::vector<int> before;
      for (int i : behind) {
        before.push_back(ShownMoves(callers[i]->screen()).value_or(0));
        callers[i]->Send(arrows[turn[i]++ % 4]);
      }
      for (std::size_t j = 0; j < behind.size(); ++j) {
        callers[behind[j]]->WaitUntil([&](const VtermScreen& s) { return ShownMoves(s).value_or(0) > before[j]; },
                                      3000ms);
      }
    }
    // Every door waiting for a key, then Q on all nodes in one go.
    for (auto& c : callers) c->WaitQuiet(100ms);
    for (auto& c : callers) c->Send("Q");
    for (int i = 0; i < kNodes; ++i) {
      ASSERT_TRUE(callers[i]->WaitForText(kPlayAgainText));
      for (int n = 1; n <= kNodes; ++n) {
        if (ScreenShows(callers[i]->screen(), "Node " + std::to_string(n))) names[i] = "Node " + std::to_string(n);
      }
    }

    const std::vector<Entry> list = ReadScoreboard(dir / "SCORES");
    const std::size_t expected = std::min(10, game * kNodes);
    ASSERT_EQ(list.size(), expected) << "after game " << game << ":\n" << Describe(list);
    EXPECT_FALSE(std::filesystem::exists(dir / "SCORES" / "SCORE.011"));
    // The older games kept are the newest of the list before, in its order.
    const std::size_t kept = expected - kNodes;
    for (std::size_t k = 0; k < kept; ++k) {
      EXPECT_EQ(list[k].text, previous[previous.size() - kept + k].text)
          << "slot " << k + 1 << " after game " << game << ":\n"
          << Describe(list);
    }
    // The newest are this round's games, one of each node, each new.
    std::set<std::string> seen;
    for (std::size_t k = kept; k < list.size(); ++k) {
      const auto who = std::find(names.begin(), names.end(), list[k].name);
      ASSERT_NE(who, names.end()) << "slot " << k + 1 << ":\n" << Describe(list);
      const auto node = static_cast<std::size_t>(who - names.begin());
      EXPECT_TRUE(seen.insert(list[k].name).second) << list[k].name << " twice:\n" << Describe(list);
      EXPECT_GT(list[k].moves, last_moves[node]) << "an older game of " << list[k].name << ":\n" << Describe(list);
      last_moves[node] = list[k].moves;
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kNodes)) << Describe(list);
    previous = list;

    for (auto& c : callers) c->Send(game < kGames ? "Y" : "N");
    for (auto& c : callers) {
      ASSERT_TRUE(c->WaitFor(
          [](const VtermScreen& s) { return ScreenShows(s, kScoreboardTitle) && ScreenShows(s, kContinueText); },
          "the scoreboard"));
    }
    for (auto& c : callers) c->Send("\r");
  }

  ASSERT_EQ(host.WaitExit(kStateTimeout), 0) << host.log();
  const auto codes = host.ExitCodes();
  EXPECT_EQ(codes.size(), static_cast<std::size_t>(kNodes)) << host.log();
  for (const auto& [node, code] : codes) EXPECT_EQ(code, 0) << "node " << node;
  EXPECT_EQ(Occurrences(host.log(), " 0 bytes on stderr"), static_cast<std::size_t>(kNodes));

  // The bulletin, rewritten by every node as it left the list, shows the
  // final list row by row (lines 8 to 17).
  std::ifstream in(dir / "SCORES.ANS", std::ios::binary);
  ASSERT_TRUE(in) << "no SCORES.ANS";
  const std::string bulletin((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  for (std::size_t from = 0, end; (end = bulletin.find("\r\n", from)) != std::string::npos; from = end + 2) {
    lines.push_back(bulletin.substr(from, end - from));
  }
  ASSERT_EQ(lines.size(), 20u);
  for (std::size_t k = 0; k < previous.size(); ++k) {
    const std::string& line = lines[7 + k];
    ASSERT_GE(line.size(), previous[k].text.size());
    EXPECT_EQ(line.substr(line.size() - previous[k].text.size()), previous[k].text) << "row " << k + 1;
  }
}

}  // namespace
}  // namespace kavro::test
