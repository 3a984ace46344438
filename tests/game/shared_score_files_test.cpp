// The score files as every node shares them, against nodes that die at any
// moment and nodes that never let go of the lock: real processes, real files.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "door/platform/directory_lock.h"
#include "game/scores.h"
#include "tests/support/child_process.h"
#include "tests/support/door_process.h"
#include "tests/support/temp_dir.h"

namespace kavro::game {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Slots = std::vector<std::string>;  // slot 1..10 as [0..9], each with its terminator

constexpr char kEnd = static_cast<char>(0xFA);

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path Slot(const fs::path& dir, int k) {
  char name[32];
  std::snprintf(name, sizeof name, "SCORE.%03d", k);
  return dir / "SCORES" / name;
}

Slots ReadSlots(const fs::path& dir) {
  Slots slots;
  for (int k = 1; k <= 10; ++k) slots.push_back(fs::exists(Slot(dir, k)) ? Bytes(Slot(dir, k)) : "");
  return slots;
}

// The list after one more game: the oldest drops out, the game is newest.
Slots Shifted(const Slots& slots, const std::string& game) {
  Slots after(slots.begin() + 1, slots.end());
  after.push_back(game);
  return after;
}

// Everything in the door directory and SCORES/ that is neither a slot nor
// a bulletin nor the test's own files.
std::vector<std::string> Leftovers(const fs::path& dir) {
  std::vector<std::string> out;
  for (const fs::path& where : {dir, dir / "SCORES"}) {
    for (const auto& entry : fs::directory_iterator(where)) {
      const std::string name = entry.path().filename().string();
      const bool known = name == "SCORES" || name == "SCORES.ANS" ||
                         (where != dir && ((name.starts_with("SCORE.0") && name.size() == 9) || name == "SCORES.LCK"));
      if (!known) out.push_back(entry.path().string());
    }
  }
  return out;
}

test::DoorLaunch RecordingStep(const fs::path& dir) {
  test::DoorLaunch launch;
  launch.program = test::TestProgram("record_game_step");  // records one game, publishes the list
  launch.args = {dir.string()};
  launch.link = test::CallerLink::kPipes;
  return launch;
}

// Each kill at a random moment of a node's recording is followed by another
// node's normal game. The list a kill leaves is, to whoever takes the lock
// next, the old one or the one with the killed node's game, never a mix; and
// after the next game nothing of the kill is left lying about.
TEST(SharedScoreFiles, KillAtAnyMomentLeavesTheOldListOrTheNewOne) {
  test::TempDir dir;
  fs::create_directory(dir / "SCORES");
  // Ten games that differ from each other and from the step's own, so that
  // every slot a shift rewrites shows.
  const auto fill = [&dir](int run) {
    for (int k = 1; k <= 10; ++k) {
      char record[64];
      std::snprintf(record, sizeof record, "Caller %02d %30d %9d%c", k, run, k * 111, kEnd);
      std::ofstream(Slot(dir.path(), k), std::ios::binary | std::ios::trunc) << record;
    }
  };
  fill(0);

  // One step to the end: the record it writes, and how long it takes.
  const Slots full = ReadSlots(dir.path());
  Clock::duration span{};
  {
    test::DoorProcess step(RecordingStep(dir.path()));
    ASSERT_EQ(test::ReadUntil(step.output_fd(), "R", 30s), "R");
    const auto start = Clock::now();
    ASSERT_EQ(step.WaitExit(30s), 0);
    span = Clock::now() - start;
  }
  const std::string game = ReadSlots(dir.path())[9];
  ASSERT_EQ(ReadSlots(dir.path()), Shifted(full, game));

  const char* replay = std::getenv("KAVRO_FAULT_SEED");
  const unsigned seed = replay ? static_cast<unsigned>(std::strtoul(replay, nullptr, 10)) : std::random_device{}();
  std::printf("[ shared   ] kill moments from seed %u (KAVRO_FAULT_SEED=%u replays them)\n", seed, seed);
  std::mt19937 random(seed);
  const auto span_us = std::chrono::duration_cast<std::chrono::microseconds>(span).count();
  std::uniform_int_distribution<long> moment(0, span_us + span_us / 5);

  const test::ScopedCwd cwd(dir.path());
  int in = 0;
  int out = 0;
  int left_something = 0;
  for (int run = 1; run <= 200; ++run) {
    SCOPED_TRACE("run " + std::to_string(run) + " of seed " + std::to_string(seed));
    fill(run);
    const Slots before = ReadSlots(dir.path());
    {
      test::DoorProcess step(RecordingStep(dir.path()));
      ASSERT_EQ(test::ReadUntil(step.output_fd(), "R", 30s), "R");
      // A quarter of the kills come at once: the game goes in within
      // microseconds of the start where fsync costs nothing (tmpfs).
      const long wait_us = random() % 4 == 0 ? 0 : moment(random);
      if (wait_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
      ::kill(step.pid(), SIGKILL);
      ASSERT_TRUE(step.WaitExit(30s).has_value());
    }
    if (!Leftovers(dir.path()).empty()) ++left_something;

    // The next lock holder (here a reader) sees a whole list.
    const ScoreRows rows = ReadScoreRows(Scoreboard);
    Slots seen;
    for (const std::string& row : rows) seen.push_back(row + kEnd);
    const bool game_in = seen == Shifted(before, game);
    ASSERT_TRUE(game_in || seen == before) << "a torn list";
    ++(game_in ? in : out);

    test::DoorProcess next(RecordingStep(dir.path()));
    ASSERT_EQ(next.WaitExit(30s), 0);
    ASSERT_EQ(ReadSlots(dir.path()), Shifted(seen, game));
    // The shift is finished; a temporary file the kill cut off stays until
    // it is old enough that no machine can still be writing it.
    for (const std::string& left : Leftovers(dir.path())) {
      ASSERT_TRUE(fs::path(left).filename().string().ends_with(".tmp")) << left;
    }
  }
  // Ten minutes on, the next node removes them all.
  for (const std::string& left : Leftovers(dir.path())) {
    fs::last_write_time(left, fs::file_time_type::clock::now() - 11min);
  }
  test::DoorProcess last(RecordingStep(dir.path()));
  ASSERT_EQ(last.WaitExit(30s), 0);
  EXPECT_EQ(Leftovers(dir.path()), std::vector<std::string>{});
  // Kills must have fallen on both sides of the moment the game goes in.
  EXPECT_GT(in, 0);
  EXPECT_GT(out, 0);
  std::printf(
      "[ shared   ] 200 kills: game in %d times, out %d times; %d left files for the next "
      "node (step %lld us)\n",
      in, out, left_something, static_cast<long long>(span_us));
}

// A door directory whose SCORES lock another node holds; the test runs in it.
struct LockHeldElsewhere {
  test::TempDir dir;
  bool made = fs::create_directory(dir / "SCORES");
  test::ScopedCwd cwd{dir.path()};
  platform::DirectoryLock other_node{"SCORES", "SCORES.LCK"};
};

// The fast door on node 1, its caller on the other end of link.
test::DoorLaunch DoorLaunchOn(const fs::path& dir, const test::SocketPair& link) {
  test::DoorLaunch launch;
  launch.program = test::TestProgram("host_fast_door");
  launch.args = {"-N1", "-S" + std::to_string(link.door)};
  launch.inherit = {link.door};
  launch.cwd = dir.string();
  return launch;
}

// A game quit at once, up to the recording: with the lock held elsewhere the
// door waits there, and nothing more comes meanwhile.
void PlayToTheLock(int caller) {
  ASSERT_NE(test::ReadUntil(caller, "uit", 30s).find("uit"), std::string::npos);
  ASSERT_NO_THROW(test::WriteAll(caller, "P"));
  ASSERT_NE(test::ReadUntil(caller, "Moves: ", 30s).find("Moves: "), std::string::npos);
  ASSERT_NO_THROW(test::WriteAll(caller, "Q"));
  ASSERT_NE(test::ReadUntil(caller, "Scoreboard.", 30s).find("Scoreboard."), std::string::npos);
  EXPECT_EQ(test::ReadUntilQuiet(caller, 300ms, 2s).find("Play Again"), std::string::npos);
}

// A node waiting for the lock that another node holds still ends at SIGTERM,
// with exit code 0 in the usual time.
TEST(SharedScoreFiles, TerminationEndsAWaitForTheLock) {
  const LockHeldElsewhere held;
  ASSERT_TRUE(held.other_node.held());
  const test::TempDir& dir = held.dir;

  test::SocketPair link;
  test::DoorProcess door(DoorLaunchOn(dir.path(), link));
  link.CloseDoorEnd();
  ASSERT_NO_FATAL_FAILURE(PlayToTheLock(link.caller));

  ::kill(door.pid(), SIGTERM);
  const auto start = Clock::now();
  EXPECT_EQ(door.WaitExit(5s), 0);
  EXPECT_LT(Clock::now() - start, 3s);
  EXPECT_FALSE(fs::exists(Slot(dir.path(), 1)));
}

// A caller who hangs up while the door waits for the lock that another node
// holds: the door notices at once and ends as at any hang-up (its goodbye
// takes 2.5 s), also when keys the caller typed meanwhile wait unread.
TEST(SharedScoreFiles, HangUpEndsAWaitForTheLockAtOnce) {
  for (const bool typed_ahead : {false, true}) {
    SCOPED_TRACE(typed_ahead ? "keys typed during the wait" : "nothing typed");
    const LockHeldElsewhere held;
    ASSERT_TRUE(held.other_node.held());
    const test::TempDir& dir = held.dir;

    test::SocketPair link;
    test::DoorLaunch launch = DoorLaunchOn(dir.path(), link);
    // Real time: nothing else due for a minute must not delay the notice.
    launch.env["KAVRO_CLOCK_SCALE"] = "1";
    test::DoorProcess door(launch);
    link.CloseDoorEnd();
    ASSERT_NO_FATAL_FAILURE(PlayToTheLock(link.caller));
    if (typed_ahead) {
      ASSERT_NO_THROW(test::WriteAll(link.caller, "xyz"));
      std::this_thread::sleep_for(300ms);
    }

    link.CloseCallerEnd();
    const auto start = Clock::now();
    EXPECT_EQ(door.WaitExit(90s), 0);
    EXPECT_LT(Clock::now() - start, 4s);
    EXPECT_FALSE(fs::exists(Slot(dir.path(), 1)));
  }
}

}  // namespace
}  // namespace kavro::game
