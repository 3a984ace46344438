// The real door under faults: a read-only SCORES directory, a slot file that
// is a directory, a disk that fills while a slot is written, SIGKILL in the
// middle of recording, a flood of random bytes from the caller, and a
// connection reset while the door is writing. The door runs as a child
// process with a telnet caller on the other end of its socket.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/door_directory.h"
#include "tests/support/door_host_harness.h"
#include "tests/support/door_process.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kTerminator = '\xFA';
constexpr std::string_view kCriticalError = "THE FOLLOWING CRITICAL ERROR OCCURED:";
constexpr std::string_view kQuitPrompt = "Press Any Key To Quit";
constexpr std::string_view kRecording = "But Your Score Will Be Added To The Scoreboard.";

std::string Contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void Put(const fs::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A stored game as the door formats it.
std::string Record(std::string_view name, int moves, int score, int tile) {
  auto pad_left = [](std::string text, std::size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
  };
  std::string field(name);
  if (field.size() < 20) field.resize(20, ' ');
  return field + "    " + " 3/7/2024 " + pad_left(std::to_string(moves), 8) + pad_left(std::to_string(score), 8) +
         pad_left(std::to_string(tile), 7);
}

// The game this caller plays: quit at once, so no move, no score.
bool IsCallersRecord(const std::string& text) {
  static const std::regex game(R"(Fault Tester {13}\d{1,2}/\d{1,2}/\d{4}  {7}0 {7}0 {6}[024])");
  return std::regex_match(text, game);
}

// One record and its terminator, nothing before or after.
bool Whole(const std::string& content, const std::set<std::string>& known) {
  if (content.empty() || content.back() != kTerminator) return false;
  const std::string text = content.substr(0, content.size() - 1);
  if (text.find(kTerminator) != std::string::npos) return false;
  return known.contains(text) || IsCallersRecord(text);
}

// A bulletin: its 20 lines, each ended by CR LF, first and last as written.
bool WholeBulletin(const std::string& content) {
  std::size_t lines = 0;
  for (std::size_t pos = 0; (pos = content.find("\r\n", pos)) != std::string::npos; pos += 2) ++lines;
  return lines == 20 && content.starts_with(" \r\n") && content.ends_with("\r\n\x1b[40m \r\n");
}

// The door directory of one test: SCORES with the scoreboard's slots, and a
// DOOR32.SYS naming the caller's socket.
class DoorDir : public DoorDirectory {
 public:
  fs::path Slot(int k) const {
    char name[16];
    std::snprintf(name, sizeof name, "SCORE.%03d", k);
    return *this / "SCORES" / name;
  }
  std::string DropFile(int socket) const {
    return WriteDoor32Sys({.handle = socket, .board = "Fault BBS", .real_name = "Fault Tester", .alias = "Tester"});
  }

  // Ten earlier games, the one in slot 6 with a name long enough that its
  // slot reads back cut to 64 characters.
  std::vector<std::string> FillScoreboard() {
    std::vector<std::string> records;
    for (int k = 1; k <= 10; ++k) {
      const std::string name = k == 6 ? "A Caller With A Thirty Char Nam" : "Caller " + std::to_string(k);
      records.push_back(Record(name, 10 * k, 100 * k, 64));
      Put(Slot(k), records.back() + kTerminator);
    }
    return records;
  }
  std::vector<std::string> SlotContents() const {
    std::vector<std::string> out;
    for (int k = 1; k <= 10; ++k) out.push_back(fs::is_regular_file(Slot(k)) ? Contents(Slot(k)) : "");
    return out;
  }
  // Temporary files a write left behind.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(*this / "SCORES")) {
      if (entry.path().filename().string().ends_with(".tmp")) out.push_back(entry.path().string());
    }
    return out;
  }
};

struct Limits {
  std::optional<unsigned long> file_size;  // bytes any file may grow to
  bool unprivileged = false;               // run as user 65534 when we are root
};

// The door started by a BBS for a telnet caller: the caller's end of the
// socket is ours, and everything the door sends is kept for Expect.
class RemoteDoor {
 public:
  RemoteDoor(const DoorDir& dir, const Limits& limits = {}) : RemoteDoor(dir, limits, -1) {}
  // door_socket >= 0: a connected socket to hand over instead of a socketpair.
  RemoteDoor(const DoorDir& dir, const Limits& limits, int door_socket, int caller_socket = -1) {
    int door_end = door_socket;
    if (door_socket < 0) {
      pair_.emplace();
      door_end = pair_->door;
      caller_ = pair_->caller;
    } else {
      caller_ = caller_socket;
    }
    DoorLaunch launch;
    launch.cwd = dir.path().string();
    launch.inherit = {door_end};
    // The fast door: the faults are in the files and the connection, not in
    // the animations the caller waits through.
    std::vector<std::string> door_args{FastDoorProgram(), "-D" + dir.DropFile(door_end)};
    if (limits.file_size || limits.unprivileged) {
      launch.program = TestProgram("fault_limits");
      if (limits.file_size) launch.args.push_back("--fsize=" + std::to_string(*limits.file_size));
      if (limits.unprivileged) launch.args.push_back("--unprivileged");
      launch.args.push_back("--");
      launch.args.insert(launch.args.end(), door_args.begin(), door_args.end());
    } else {
      launch.program = door_args[0];
      launch.args.assign(door_args.begin() + 1, door_args.end());
    }
    // Freed memory is handed back at once under AddressSanitizer, so that
    // the resident size measures what the door holds, not the quarantine.
    const char* asan = std::getenv("ASAN_OPTIONS");
    launch.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":quarantine_size_mb=0";
    launch.env.merge(FastDoorEnv());
    door_.emplace(launch);
    // The door's end now belongs to the door alone: when it ends, we see it.
    if (pair_) pair_->CloseDoorEnd();
  }

  pid_t pid() const { return door_->pid(); }
  int caller() const { return caller_; }
  void Send(std::string_view keys) { WriteAll(caller_, keys); }

  // Waits until text has arrived after the last thing found; true if it did.
  bool Expect(std::string_view text, std::chrono::milliseconds timeout = 30s) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const std::size_t found = seen_.find(text, mark_);
      if (found != std::string::npos) {
        mark_ = found + text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || !ReadSome(left)) return false;
    }
  }
  // Reads what has arrived within wait; false when nothing more can come.
  bool ReadSome(std::chrono::milliseconds wait) {
    if (caller_ < 0) return false;
    pollfd p{caller_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
    char buf[65536];
    const ssize_t n = ::read(caller_, buf, sizeof buf);
    if (n <= 0) return false;
    seen_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  const std::string& seen() const { return seen_; }

  std::optional<int> WaitExit(std::chrono::milliseconds timeout = 30s) {
    // Keep reading, so a door that still writes never blocks on us.
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline && !Ended()) ReadSome(20ms);
    return door_->WaitExit(Ended() ? 10s : 0ms);
  }
  void Kill() { ::kill(door_->pid(), SIGKILL); }
  // The caller's end was closed elsewhere: read no more from it.
  void ForgetCaller() { caller_ = -1; }
  // The caller hangs up: their end of the socket pair closes.
  void HangUp() {
    pair_->CloseCallerEnd();
    caller_ = -1;
  }

 private:
  // The child has ended (it is not reaped here; DoorProcess does that).
  bool Ended() const {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(door_->pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == door_->pid();
  }

  std::optional<SocketPair> pair_;
  int caller_ = -1;
  std::optional<DoorProcess> door_;
  std::string seen_;
  std::size_t mark_ = 0;
};

// Plays to the recording of a game that is quit at once; the recording
// fails, and the door must say so and end normally after a key.
void ExpectCriticalErrorAndCleanEnd(RemoteDoor& door, std::string_view detail) {
  door.Send("PQ");
  ASSERT_TRUE(door.Expect(kCriticalError, 60s)) << door.seen();
  ASSERT_TRUE(door.Expect("FileError: ")) << door.seen();
  ASSERT_TRUE(door.Expect(detail)) << door.seen();
  ASSERT_TRUE(door.Expect(kQuitPrompt)) << door.seen();
  door.Send("x");
  EXPECT_EQ(door.WaitExit(), 0);
}

TEST(Faults, ReadOnlyScoresDirectoryIsReportedAndKeepsEverySlot) {
  struct Case {
    const char* name;
    int stored;  // slots filled before the game
  } cases[] = {{"first game", 0}, {"free slot", 3}, {"full list", 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorDir dir;
    dir.FillScoreboard();
    for (int k = c.stored + 1; k <= 10; ++k) fs::remove(dir.Slot(k));
    const auto before = dir.SlotContents();
    fs::permissions(dir.path() / "SCORES", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Root writes through permissions; the door runs unprivileged then.
    RemoteDoor door(dir, {.file_size = std::nullopt, .unprivileged = true});
    // A full list's shift fails at its shift file, a free slot at the slot.
    ExpectCriticalErrorAndCleanEnd(door, c.stored == 10 ? "SCORES/SCORE.SHIFT" : "SCORES/SCORE.0");
    EXPECT_EQ(dir.SlotContents(), before);
    EXPECT_TRUE(dir.Leftovers().empty());
  }
}

TEST(Faults, SlotFileThatIsADirectoryIsReported) {
  struct Case {
    int directory_slot;
    const char* detail;
    int shifted;  // slots rewritten before the failure
    // clang-format off
  } cases[] = {
      {1, "SCORES/SCORE.001", 0},  // a file cannot replace it
      {3, "SCORES/SCORE.003", 0},  // the shift reads every slot before it writes one
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory_slot);
    DoorDir dir;
    const std::vector<std::string> records = dir.FillScoreboard();
    fs::remove(dir.Slot(c.directory_slot));
    fs::create_directory(dir.Slot(c.directory_slot));
    RemoteDoor door(dir);
    ExpectCriticalErrorAndCleanEnd(door, c.detail);

    EXPECT_TRUE(fs::is_directory(dir.Slot(c.directory_slot)));
    const auto after = dir.SlotContents();
    for (int k = 1; k <= 10; ++k) {
      if (k == c.directory_slot) continue;
      const std::string want = k <= c.shifted ? records[k] : records[k - 1];
      EXPECT_EQ(after[k - 1], want + kTerminator) << "slot " << k;
    }
    EXPECT_TRUE(dir.Leftovers().empty());
  }
}

// The error's key wait watches the carrier as every wait does: a caller who
// hangs up there ends the door at once, not at the idle limit (thirty seconds
// on the fast clock).
TEST(Faults, HangUpAtTheCriticalErrorsKeyWaitEndsTheDoorAtOnce) {
  DoorDir dir;
  dir.FillScoreboard();
  fs::remove(dir.Slot(1));
  fs::create_directory(dir.Slot(1));
  RemoteDoor door(dir);
  door.Send("PQ");
  ASSERT_TRUE(door.Expect(kCriticalError, 60s)) << door.seen();
  ASSERT_TRUE(door.Expect(kQuitPrompt)) << door.seen();
  const auto hung_up = Clock::now();
  door.HangUp();
  EXPECT_EQ(door.WaitExit(10s), 0);
  EXPECT_LT(Clock::now() - hung_up, 2s);
}

TEST(Faults, DiskFullWhileASlotIsWrittenKeepsEverySlotWhole) {
  // Records are 57 to 65 bytes with their terminator: a 30-byte cap fails the
  // first slot of an empty list; a 62-byte cap fails a shift at its shift
  // file (the whole new list), before any slot is touched.
  {
    SCOPED_TRACE("first game");
    DoorDir dir;
    RemoteDoor door(dir, {.file_size = 30, .unprivileged = false});
    ExpectCriticalErrorAndCleanEnd(door, "SCORES/SCORE.001");
    EXPECT_FALSE(fs::exists(dir.Slot(1)));
    EXPECT_TRUE(dir.Leftovers().empty());
  }
  {
    SCOPED_TRACE("shift");
    DoorDir dir;
    const std::vector<std::string> records = dir.FillScoreboard();
    RemoteDoor door(dir, {.file_size = 62, .unprivileged = false});
    ExpectCriticalErrorAndCleanEnd(door, "SCORES/SCORE.SHIFT");
    const auto after = dir.SlotContents();
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(after[k - 1], records[k - 1] + kTerminator) << "slot " << k;
    EXPECT_FALSE(fs::exists(dir.path() / "SCORES" / "SCORE.SHIFT"));
    EXPECT_TRUE(dir.Leftovers().empty());
  }
}

// The recording step run once, as a process of its own.
struct RecordingStep {
  explicit RecordingStep(const DoorDir& dir) : process(Launch(dir)) {}
  static DoorLaunch Launch(const DoorDir& dir) {
    DoorLaunch launch;
    launch.program = TestProgram("record_game_step");
    launch.args = {dir.path().string()};
    launch.link = CallerLink::kPipes;
    return launch;
  }
  // True once the step has said it starts.
  bool Started() { return ReadUntil(process.output_fd(), "R", 30s).find('R') != std::string::npos; }
  DoorProcess process;
};

// The slot after a shift moved slot k + 1 into it: that record as a slot
// read gives it back (cut to 64 characters), with its terminator.
std::string ShiftedInto(const std::string& next_slot) {
  const std::string text = next_slot.substr(0, next_slot.find(kTerminator));
  return text.substr(0, 64) + kTerminator;
}

// The slots as a recording leaves them when it stops anywhere: slots 1 to j
// shifted up by one (slot 10 then holds the caller's game), the rest as they
// were, for some j from 0 to 10.
bool PartlyShifted(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  for (std::size_t j = 0; j <= 10; ++j) {
    bool fits = true;
    for (std::size_t k = 0; k < 10 && fits; ++k) {
      if (k >= j) {
        fits = after[k] == before[k];
      } else if (k < 9) {
        fits = after[k] == ShiftedInto(before[k + 1]);
      } else {
        fits = !after[k].empty() && after[k].back() == kTerminator &&
               IsCallersRecord(after[k].substr(0, after[k].size() - 1));
      }
    }
    if (fits) return true;
  }
  return false;
}

// The step the door takes when a game ends (record it, publish the list),
// killed at random moments many times over: every slot stays one whole record,
// the list is the one before with some of its shift done, and every bulletin
// is whole. The moments come from a seed that is printed;
// KAVRO_FAULT_SEED=<seed> replays them.
TEST(Faults, KilledAtRandomMomentsWhileRecordingLeavesWholeFiles) {
  DoorDir dir;
  const std::vector<std::string> records = dir.FillScoreboard();
  std::set<std::string> known(records.begin(), records.end());
  // A shift writes back what a slot reads, which cuts slot 6 to 64 characters.
  known.insert(records[5].substr(0, 64));

  // One step to the end: how long recording and publishing take.
  Clock::duration span{};
  {
    RecordingStep step(dir);
    ASSERT_TRUE(step.Started());
    const auto start = Clock::now();
    ASSERT_EQ(step.process.WaitExit(30s), 0);
    span = Clock::now() - start;
    ASSERT_TRUE(WholeBulletin(Contents(dir.path() / "SCORES.ANS")));
  }

  const char* replay = std::getenv("KAVRO_FAULT_SEED");
  const unsigned seed = replay ? static_cast<unsigned>(std::strtoul(replay, nullptr, 10)) : std::random_device{}();
  std::printf("[ faults   ] kill moments from seed %u (KAVRO_FAULT_SEED=%u replays them)\n", seed, seed);
  std::mt19937 random(seed);
  const auto span_us = std::chrono::duration_cast<std::chrono::microseconds>(span).count();
  std::uniform_int_distribution<long> moment(0, span_us + span_us / 5);
  int changed = 0;
  int cut_short = 0;   // steps the kill ended before they did
  int mid_shift = 0;   // kills that left the shift part done
  int cut_writes = 0;  // kills inside a write, which leave its temporary file
  int runs = 0;
  // 200 kills, or fewer (never under 50) on a machine so slow that they would
  // not fit the test's time.
  const auto budget_end = Clock::now() + 20s;
  for (int run = 1; run <= 200 && (run <= 50 || Clock::now() < budget_end); ++run) {
    runs = run;
    SCOPED_TRACE("run " + std::to_string(run) + " of seed " + std::to_string(seed));
    // Every run starts from ten different games, so that each slot a shift
    // rewrites shows.
    dir.FillScoreboard();
    for (const std::string& leftover : dir.Leftovers()) fs::remove(leftover);
    // A shift a kill cut short: the next recording would finish it first.
    fs::remove(dir.path() / "SCORES" / "SCORE.SHIFT");
    const auto before = dir.SlotContents();
    {
      RecordingStep step(dir);
      ASSERT_TRUE(step.Started());
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
      ::kill(step.process.pid(), SIGKILL);
      const std::optional<int> code = step.process.WaitExit(30s);
      ASSERT_TRUE(code.has_value());
      if (*code == -SIGKILL)
        ++cut_short;
      else
        ASSERT_EQ(*code, 0);
    }
    const auto after = dir.SlotContents();
    if (after != before) ++changed;
    if (after != before && after[8] == before[8]) ++mid_shift;
    if (!dir.Leftovers().empty()) ++cut_writes;
    for (int k = 1; k <= 10; ++k) {
      ASSERT_TRUE(Whole(after[k - 1], known)) << "slot " << k << ": " << after[k - 1];
    }
    ASSERT_TRUE(PartlyShifted(before, after));
    for (const char* bulletin : {"SCORES.ANS", "HOF.ANS"}) {
      if (fs::exists(dir.path() / bulletin)) {
        ASSERT_TRUE(WholeBulletin(Contents(dir.path() / bulletin))) << bulletin;
      }
    }
  }
  // Some kills must have fallen inside the step, or the test saw nothing.
  EXPECT_GT(cut_short, 0);
  EXPECT_GT(mid_shift, 0);
  std::printf(
      "[ faults   ] %d kills: %d ended the step early, %d changed the slots, %d of them "
      "mid-shift, %d inside a write (step %lld us)\n",
      runs, cut_short, changed, mid_shift, cut_writes, static_cast<long long>(span_us));
}

long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

TEST(Faults, FloodOfRandomBytesIsReadAtTheDoorsPaceAndPlayGoesOn) {
  DoorDir dir;
  RemoteDoor door(dir);
  door.Send("P");
  ASSERT_TRUE(door.Expect("Moves: ", 60s)) << door.seen();
  for (const auto settle = Clock::now() + 500ms; Clock::now() < settle;) door.ReadSome(20ms);
  const long at_start = ResidentKiB(door.pid());
  ASSERT_GT(at_start, 0);

  // Random bytes, less the keys that move or quit: the flood is to measure
  // the input path, not the tile animations. The first MiB warms the
  // allocator up; from then on the resident size must stay flat.
  constexpr std::size_t kWarmUp = 1u << 20;
  constexpr std::size_t kFlood = 9u << 20;
  const std::string_view game_keys = "Qq8246IiKkJjLlWwAaXxDd";
  std::mt19937 random(20480);
  std::string flood;
  flood.reserve(kFlood);
  while (flood.size() < kFlood) {
    const char c = static_cast<char>(random() & 0xFF);
    if (game_keys.find(c) == std::string_view::npos) flood += c;
  }

  ::fcntl(door.caller(), F_SETFL, ::fcntl(door.caller(), F_GETFL) | O_NONBLOCK);
  // A small buffer on our side, so that a door reading at its own pace holds
  // the flood back however fast this machine copies.
  const int small = 16384;
  ::setsockopt(door.caller(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  long baseline = -1;
  long peak = -1;
  bool held_back = false;
  auto next_sample = Clock::now();
  const auto deadline = Clock::now() + 100s;
  for (std::size_t sent = 0; sent < flood.size();) {
    ASSERT_LT(Clock::now(), deadline) << "the door stopped reading after " << sent << " bytes";
    pollfd p{door.caller(), POLLIN | POLLOUT, 0};
    ::poll(&p, 1, 20);
    if (p.revents & POLLIN) door.ReadSome(0ms);
    if (p.revents & POLLOUT) {
      const ssize_t n =
          ::send(door.caller(), flood.data() + sent, std::min<std::size_t>(65536, flood.size() - sent), MSG_NOSIGNAL);
      ASSERT_TRUE(n > 0 || errno == EAGAIN) << "after " << sent << " bytes: " << std::strerror(errno);
      if (n > 0) sent += static_cast<std::size_t>(n);
    } else {
      held_back = true;
    }
    if (baseline < 0 && sent >= kWarmUp) baseline = peak = ResidentKiB(door.pid());
    if (baseline >= 0 && Clock::now() >= next_sample) {
      peak = std::max(peak, ResidentKiB(door.pid()));
      next_sample = Clock::now() + 20ms;
    }
  }
  ::fcntl(door.caller(), F_SETFL, ::fcntl(door.caller(), F_GETFL) & ~O_NONBLOCK);
  std::printf(
      "[ faults   ] %zu MiB sent; resident %ld KiB at start, %ld KiB after 1 MiB, "
      "at most %ld KiB after that\n",
      kFlood >> 20, at_start, baseline, peak);
  EXPECT_TRUE(held_back) << "the socket never filled: the door took bytes faster than sent";
  // Eight more MiB must not show in the door's memory.
  EXPECT_LT(peak - baseline, 1024) << "after 1 MiB " << baseline << " KiB, peak " << peak << " KiB";

  // End any telnet command or escape sequence the flood left open, then quit
  // the game and see it recorded.
  door.Send("\xFF\xF0\xFF\xF0   Q");
  ASSERT_TRUE(door.Expect("Your Score For This Game: ", 100s));
  door.Send("N");
  ASSERT_TRUE(door.Expect("-= KAVRO SCOREBOARD =-", 60s));
  door.Send(" ");
  EXPECT_EQ(door.WaitExit(60s), 0);
  const std::string slot = Contents(dir.Slot(1));
  ASSERT_FALSE(slot.empty());
  EXPECT_EQ(slot.back(), kTerminator);
  EXPECT_TRUE(slot.starts_with("Fault Tester ")) << slot;
}

// A TCP connection on the loopback, as a BBS would hand over: the caller's
// side and the door's side, both with small buffers so that the door's
// writes soon wait for the caller.
struct TcpLink {
  int caller = -1;
  int door = -1;
  TcpLink() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot listen on the loopback";
    }
    caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 1;  // the kernel makes it its smallest buffer
    ::setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    if (::connect(caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ADD_FAILURE() << "cannot connect on the loopback";
    }
    door = ::accept(listener, nullptr, nullptr);
    ::setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::close(listener);
  }
  ~TcpLink() {
    if (caller >= 0) ::close(caller);
    if (door >= 0) ::close(door);
  }
  // Close with a reset (RST) instead of an orderly end.
  void Reset() {
    const linger hard{1, 0};
    ::setsockopt(caller, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(caller);
    caller = -1;
  }
};

// The system call a process is blocked in, by /proc/PID/syscall; -1 if running.
long BlockedSyscall(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  file >> first;
  if (first.empty() || first == "running") return -1;
  return std::strtol(first.c_str(), nullptr, 10);
}

TEST(Faults, ConnectionResetWhileTheDoorWritesEndsWithExitCodeZero) {
  DoorDir dir;
  TcpLink link;
  RemoteDoor door(dir, {}, link.door, link.caller);
  ::close(link.door);
  link.door = -1;
  // The menu draws and animates without pause; the caller reads nothing, so
  // the door soon waits in a send, or polls until the caller can take more
  // while nothing more reaches the caller for longer than a frame.
  bool blocked = false;
  int queued_before = -1;
  int unchanged = 0;
  for (const auto until = Clock::now() + 20s; !blocked && Clock::now() < until;) {
    std::this_thread::sleep_for(20ms);
    const long call = BlockedSyscall(door.pid());
    int queued = 0;
    ::ioctl(link.caller, FIONREAD, &queued);
    unchanged = queued > 0 && queued == queued_before ? unchanged + 1 : 0;
    queued_before = queued;
    blocked = call == SYS_sendto || call == SYS_write || call == SYS_sendmsg ||
              ((call == SYS_poll || call == SYS_ppoll) && unchanged >= 6);
  }
  EXPECT_TRUE(blocked) << "the door never waited in a send";
  link.Reset();
  door.ForgetCaller();
  const std::optional<int> code = door.WaitExit(60s);
  ASSERT_TRUE(code.has_value()) << "the door did not end";
  EXPECT_NE(*code, -SIGPIPE) << "the door died of SIGPIPE";
  EXPECT_EQ(*code, 0);
}

// A drop file that opens but cannot be read fails start-up before any limit
// or carrier check runs, with a terminal nobody types on: the door shows the
// error and ends instead of waiting for a key for ever.
TEST(Faults, DropFileReadErrorIsShownAndTheDoorEnds) {
  DoorDirectory dir;
  // A regular file that opens, but whose first read fails (EIO: nothing is
  // mapped at address 0 of the door's own memory).
  fs::create_symlink("/proc/self/mem", dir / "DOOR32.SYS");
  DoorLaunch launch;
  launch.program = FastDoorProgram();
  launch.args = {"-D" + (dir / "DOOR32.SYS").string()};
  launch.link = CallerLink::kPty;
  launch.cwd = dir.path().string();
  launch.env = FastDoorEnv();
  DoorProcess door(launch);
  std::string shown = ReadUntil(door.output_fd(), "Input/output", 30s);
  shown += ReadUntilQuiet(door.output_fd(), 500ms, 10s);
  EXPECT_NE(shown.find("CRITICAL"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Input/output"), std::string::npos) << shown;
  EXPECT_EQ(door.WaitExit(10s), 0);
}

}  // namespace
}  // namespace kavro::test
