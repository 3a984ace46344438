#include "door/input/keys.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "door/input/tick.h"
#include "door/output/output.h"
#include "door/output/output_backpressure.h"
#include "door/platform/clock.h"
#include "door/platform/keyboard.h"
#include "door/run/door_records.h"
#include "door/terminal/console.h"
#include "door/transport/socket_transport.h"
#include "tests/support/caller_socket.h"
#include "tests/support/case_printer.h"
#include "tests/support/door_fixture.h"
#include "tests/support/local_keyboard.h"

namespace kavro::door {
namespace {

using kavro::test::PrintTo;

using namespace std::string_literals;
namespace console = terminal::console;
using test::CallerSocket;
using test::ConsoleLine;
using test::LocalKeyboard;

struct Stop {};  // thrown by a hook to leave DoorReadKey

// For death tests: what the local console shows goes to stderr, where the
// death-test matcher looks.
void PrintConsoleToStderr() {
  for (int row = 1; row <= console::kRows; ++row) std::fprintf(stderr, "%s\n", ConsoleLine(row).c_str());
}

struct KeySeen {
  std::uint8_t key;
  bool extended;
  bool operator==(const KeySeen&) const = default;
};

void PrintTo(const KeySeen& k, std::ostream* os) { *os << int{k.key} << (k.extended ? "x" : ""); }

KeySeen ReadKeySeen() {
  const std::uint8_t key = DoorReadKey();
  return {key, DoorState.LastKeyExtended};
}

class InputTest : public test::DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    start_ = platform::NowMs();
  }
  // What a remote start-up leaves: checks on, the first tick due at once.
  void StartChecks() {
    SocketSetWaitForCaller(DoorWaitUntilCallerTakesMore);
    DoorState.ChecksActive = true;
    DoorState.LastCheckTime = 0;
    DoorState.RunStart = DoorState.LastKeyTime = start_;
  }
  platform::Millis Elapsed() const { return platform::NowMs() - start_; }
  std::int64_t ElapsedSeconds() const { return Elapsed() / 1000; }
  // Reads a key with `hook` set to end the read; when in the run the hook
  // ended it, in ms (nullopt: it did not). The hook is put back after.
  std::optional<platform::Millis> ReadEndedBy(std::function<void()>& hook) {
    std::optional<platform::Millis> at;
    const std::function<void()> before = std::exchange(hook, [&] {
      at = Elapsed();
      throw Stop{};
    });
    EXPECT_THROW(DoorReadKey(), Stop);
    hook = before;
    return at;
  }

  platform::ScopedVirtualClock clock_;
  platform::Millis start_ = 0;
  LocalKeyboard local_;
};

// --- Keys from the caller ------------------------------------------------

struct RemoteKeysCase {
  const char* name;
  std::string sent;
  std::vector<KeySeen> keys;
};

// The caller's keys, the same on the socket and on standard input in stdio
// mode: arrows in every form a terminal sends them, every other control
// sequence dropped whole, every line end one Enter.
// clang-format off
const RemoteKeysCase kRemoteKeys[] = {
    {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {{'H', true}, {'P', true}, {'M', true}, {'K', true}}},
    {"application_mode_arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {{'H', true}, {'P', true}, {'M', true}, {'K', true}}},
    {"modified_arrows", "\x1b[1;5A\x1b[1;2B\x1b[1;3C\x1b[1;5D", {{'H', true}, {'P', true}, {'M', true}, {'K', true}}},
    {"function_and_editing_keys_dropped_whole",
     "\x1bOP\x1bOS\x1b[11~\x1b[15;2~\x1b[H\x1b[F\x1b[1~\x1b[2~\x1b[6~\x1b[[Aq", {{'q', false}}},
    {"unknown_final_dropped", "\x1b[Zq", {{'q', false}}},
    {"esc_then_letter", "\x1bx", {{27, false}, {'x', false}}},
    {"esc_esc_arrow", "\x1b\x1b[A", {{27, false}, {'H', true}}},
    {"lone_esc_O_after_the_wait", "\x1bO", {{27, false}, {'O', false}}},
    {"cr_lf_is_one_enter", "\r\nz", {{13, false}, {'z', false}}},
    {"cr_nul_is_one_enter", "\r\0z"s, {{13, false}, {'z', false}}},
    {"lone_lf_is_enter", "\n", {{13, false}}},
    {"lf_cr_is_two", "\n\r", {{13, false}, {13, false}}},
    {"nul_and_del_are_plain_keys", "\0\x7f"s, {{0, false}, {127, false}}},
    {"high_bytes_pass", "\xFE\x01", {{0xFE, false}, {0x01, false}}},
};
// clang-format on

enum class CallerPath { kSocket, kStdio };

class RemoteKeysTest : public InputTest, public testing::WithParamInterface<std::tuple<CallerPath, RemoteKeysCase>> {};

TEST_P(RemoteKeysTest, DeliversTheKeys) {
  const auto& [path, c] = GetParam();
  std::optional<CallerSocket> caller;
  if (path == CallerPath::kSocket) {
    caller.emplace();
    caller->Send(c.sent);
  } else {
    // -X: the caller is standard input, CommType says telnet.
    DoorDropInfo.CommType = 2;
    DoorState.CommDisabled = true;
    platform::keyboard::UseCallerKeys();
    local_.Type(c.sent);
  }
  std::vector<KeySeen> got;
  for (std::size_t i = 0; i < c.keys.size(); ++i) {
    got.push_back(ReadKeySeen());
    EXPECT_EQ(DoorState.LastKeySource, path == CallerPath::kSocket ? 2 : 1);
  }
  EXPECT_EQ(got, c.keys);
  clock_->Advance(1000);
  EXPECT_FALSE(DoorKeyPressed()) << "bytes left over";
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoteKeysTest,
                         testing::Combine(testing::Values(CallerPath::kSocket, CallerPath::kStdio),
                                          testing::ValuesIn(kRemoteKeys)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == CallerPath::kSocket ? "socket_" : "stdio_") +
                                  std::get<1>(info.param).name;
                         });

class SplitLineEndTest : public InputTest, public testing::WithParamInterface<CallerPath> {};

// A CR read on its own and the LF or NUL that comes after it in a later
// receive are one Enter, on either path.
TEST_P(SplitLineEndTest, ACrAndTheRestOfItsLineEndLaterAreOneEnter) {
  std::optional<CallerSocket> caller;
  if (GetParam() == CallerPath::kSocket) {
    caller.emplace();
  } else {
    DoorDropInfo.CommType = 2;
    DoorState.CommDisabled = true;
    platform::keyboard::UseCallerKeys();
  }
  const auto send = [&](const std::string& bytes) {
    if (caller)
      caller->Send(bytes);
    else
      local_.Type(bytes);
  };
  const std::string rests[] = {"\n"s, "\0"s};
  for (const std::string& rest : rests) {
    send("\r");
    EXPECT_EQ(ReadKeySeen(), (KeySeen{13, false}));
    send(rest + "z");
    EXPECT_EQ(ReadKeySeen(), (KeySeen{'z', false})) << "after CR, " << int{rest[0]};
  }
  clock_->Advance(1000);
  EXPECT_FALSE(DoorKeyPressed()) << "bytes left over";
}

INSTANTIATE_TEST_SUITE_P(Paths, SplitLineEndTest, testing::Values(CallerPath::kSocket, CallerPath::kStdio),
                         [](const auto& info) { return info.param == CallerPath::kSocket ? "socket" : "stdio"; });

TEST_F(InputTest, EscapeAloneComesWithinHalfASecond) {
  CallerSocket caller;
  caller.Send("\x1b");
  EXPECT_EQ(ReadKeySeen(), (KeySeen{27, false}));
  EXPECT_GE(Elapsed(), 450) << "gave up on the sequence too early";
  EXPECT_LE(Elapsed(), 500);
}

// The rest of an arrow sequence may come in a later packet; ESC [ with
// nothing after it is dropped and the wait goes on. Real time, real thread.
using InputRealTime = test::DoorFixture;

TEST_F(InputRealTime, EscapeSequenceSplitAcrossPackets) {
  LocalKeyboard local;
  struct Row {
    std::string first, later;
    int delay_ms;
    KeySeen want;
  };
  for (const Row& row : {Row{"\x1b", "[B", 120, {'P', true}}, Row{"\x1b[", "z", 700, {'z', false}}}) {
    CallerSocket caller;
    caller.Send(row.first);
    std::thread later([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(row.delay_ms));
      caller.Send(row.later);
    });
    const KeySeen got = ReadKeySeen();
    later.join();
    EXPECT_EQ(got, row.want) << "first " << row.first.size() << " bytes, then " << row.later;
    EXPECT_FALSE(DoorKeyPressed());
  }
}

// --- Keys from the sysop -------------------------------------------------

TEST_F(InputTest, LocalKeysIncludingExtendedOnes) {
  local_.Type("a\x1b[A\x1bOP\x1b[5~\x1b[3~");
  const std::vector<KeySeen> want{{'a', false}, {'H', true}, {59, true}, {73, true}, {83, true}};
  for (const KeySeen& k : want) {
    EXPECT_EQ(ReadKeySeen(), k);
    EXPECT_EQ(DoorState.LastKeySource, 1);
  }
}

TEST_F(InputTest, LocalSideIsReadFirst) {
  CallerSocket caller;
  caller.Send("r");
  local_.Type("l");
  EXPECT_EQ(DoorReadKey(), 'l');
  EXPECT_EQ(DoorState.LastKeySource, 1);
  EXPECT_EQ(DoorReadKey(), 'r');
  EXPECT_EQ(DoorState.LastKeySource, 2);
}

TEST_F(InputTest, LocalKeysIgnoredWithoutLocalInput) {
  CallerSocket caller;
  DoorState.LocalInput = false;
  local_.Type("l\x1b[A");
  caller.Send("r");
  EXPECT_EQ(DoorReadKey(), 'r');
  EXPECT_FALSE(DoorKeyPressed());
}

TEST_F(InputTest, SysopKeyHookSeesOnlyExtendedKeys) {
  std::vector<std::uint8_t> offered;
  DoorState.OnSysopKey = [&](std::uint8_t scan) {
    offered.push_back(scan);
    return scan == 59;  // F1 is the sysop's
  };
  local_.Type("\x1bOPa\x1b[A");
  EXPECT_EQ(ReadKeySeen(), (KeySeen{'a', false}));
  EXPECT_EQ(ReadKeySeen(), (KeySeen{'H', true}));
  EXPECT_EQ(offered, (std::vector<std::uint8_t>{59, 72}));
}

TEST_F(InputTest, ConsumedSysopKeyDoesNotResetIdleTime) {
  CallerSocket caller;
  StartChecks();
  DoorState.OnSysopKey = [](std::uint8_t scan) { return scan == 59; };
  DoorState.OnStatusLine = [&] {
    if (ElapsedSeconds() == 100) local_.Type("\x1bOP");
  };
  EXPECT_EQ(ReadEndedBy(DoorState.OnIdleTimeout), 301'000);
  EXPECT_EQ(DoorState.LastKeyTime, start_);
}

// --- Time, idle and carrier -------------------------------------------------

TEST_F(InputTest, ElapsedSecondsAreWholeAndNeverNegative) {
  const platform::Millis now = platform::NowMs();
  struct Row {
    platform::Millis last_key;
    std::int32_t idle;
  };
  for (const Row& row : {Row{now - 1999, 1}, Row{now - 2000, 2}, Row{now + 1500, 1}, Row{now, 0}}) {
    DoorState.LastKeyTime = row.last_key;
    EXPECT_EQ(DoorSecondsIdle(), row.idle) << row.last_key - now;
  }
  DoorDropInfo.TimeLeft = 10;
  DoorState.RunStart = now - 12'000;
  EXPECT_EQ(DoorSecondsLeft(), -2);
}

TEST_F(InputTest, IdleLimitAllowsItsLastSecond) {
  CallerSocket caller;
  StartChecks();
  DoorState.OnStatusLine = [&] {
    if (DoorSecondsIdle() == 300 && ElapsedSeconds() == 300) caller.Send("k");
  };
  std::vector<std::int64_t> timeouts;
  DoorState.OnIdleTimeout = [&] {
    timeouts.push_back(ElapsedSeconds());
    throw Stop{};
  };
  EXPECT_EQ(DoorReadKey(), 'k');
  EXPECT_TRUE(timeouts.empty());
  // Idle time now counts from that key.
  EXPECT_THROW(DoorReadKey(), Stop);
  EXPECT_EQ(timeouts, (std::vector<std::int64_t>{300 + 301}));
}

TEST_F(InputTest, NoTimeLeftEndsOnTheFirstTick) {
  CallerSocket caller;
  StartChecks();
  DoorDropInfo.TimeLeft = 0;
  EXPECT_EQ(ReadEndedBy(DoorState.OnTimeExpired), 0);
}

// A hook that returns lets the tick go on; it fires again a second later.
TEST_F(InputTest, ReturningHookLetsTheTickGoOn) {
  CallerSocket caller;
  StartChecks();
  DoorDropInfo.TimeLeft = 0;
  std::string events;
  DoorState.OnTimeExpired = [&] { events += "E" + std::to_string(ElapsedSeconds()); };
  DoorState.OnStatusLine = [&] {
    events += "S";
    if (ElapsedSeconds() == 2) throw Stop{};
  };
  EXPECT_THROW(DoorReadKey(), Stop);
  EXPECT_EQ(events, "E0SE1SE2S");
}

struct WarningCase {
  const char* name;
  bool idle;  // idle limit, else time left
  std::int32_t limit;
  std::vector<std::pair<std::int64_t, std::int32_t>> warnings;  // (second, minutes)
  std::int64_t end_second;
};

const WarningCase kWarnings[] = {
    {"time_left_600", false, 600, {{299, 5}, {359, 4}, {419, 3}, {479, 2}, {539, 1}, {599, 0}}, 600},
    {"idle_limit_360", true, 360, {{59, 5}, {119, 4}, {179, 3}, {239, 2}, {299, 1}, {359, 0}}, 361},
};

class WarningTest : public InputTest, public testing::WithParamInterface<WarningCase> {};

TEST_P(WarningTest, WarnsWithFiveToZeroMinutesOnTheRightSeconds) {
  const WarningCase& c = GetParam();
  CallerSocket caller;
  StartChecks();
  std::vector<std::pair<std::int64_t, std::int32_t>> warnings;
  const auto warn = [&](std::int32_t minutes) { warnings.emplace_back(ElapsedSeconds(), minutes); };
  const auto end = [&] { throw Stop{}; };
  int ticks = 0;
  DoorState.OnStatusLine = [&] { ++ticks; };
  if (c.idle) {
    DoorState.IdleLimit = c.limit;
    DoorDropInfo.TimeLeft = 100'000;
    DoorState.OnIdleWarning = warn;
    DoorState.OnIdleTimeout = end;
  } else {
    DoorState.IdleCheck = false;
    DoorDropInfo.TimeLeft = c.limit;
    DoorState.OnTimeWarning = warn;
    DoorState.OnTimeExpired = end;
  }
  EXPECT_THROW(DoorReadKey(), Stop);
  EXPECT_EQ(warnings, c.warnings);
  EXPECT_EQ(ElapsedSeconds(), c.end_second);
  EXPECT_EQ(Elapsed() % 1000, 0) << "ticks drifted off the whole second";
  EXPECT_EQ(ticks, c.end_second) << "one tick per second, from second 0";
}

INSTANTIATE_TEST_SUITE_P(Cases, WarningTest, testing::ValuesIn(kWarnings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputTest, LocalRunNeverChecks) {
  // What a local start-up leaves: CommType 0, checks off.
  DoorDropInfo.TimeLeft = 0;
  DoorState.IdleLimit = 0;
  DoorState.RunStart = DoorState.LastKeyTime = start_;
  const auto fail = [] { ADD_FAILURE() << "a hook fired in a local run"; };
  DoorState.OnCarrierLost = DoorState.OnIdleTimeout = DoorState.OnTimeExpired = fail;
  DoorState.OnStatusLine = fail;
  DoorState.OnIdleWarning = DoorState.OnTimeWarning = [](std::int32_t) { ADD_FAILURE(); };
  for (int second = 0; second < 1000; ++second) {
    EXPECT_FALSE(DoorKeyPressed());
    clock_->Advance(1000);
  }
  local_.Type("a");
  EXPECT_EQ(DoorReadKey(), 'a');
  EXPECT_TRUE(DoorCarrier());
  EXPECT_EQ(ConsoleLine(25), "");
}

TEST_F(InputTest, CommDisabledKeepsLimitsButDrawsNoStatusLine) {
  // -X with a remote drop file: CommType says telnet, but no socket is used.
  SocketReset();
  DoorDropInfo.CommType = 2;
  DoorDropInfo.CommHandle = 5;
  DoorState.CommDisabled = true;
  StartChecks();
  DoorDropInfo.TimeLeft = 5;
  int status_lines = 0;
  DoorState.OnStatusLine = [&] { ++status_lines; };
  DoorState.OnCarrierLost = [] { ADD_FAILURE() << "carrier dropped in stdio mode"; };
  EXPECT_EQ(ReadEndedBy(DoorState.OnTimeExpired), 5'000);
  EXPECT_EQ(status_lines, 0);
}

TEST_F(InputTest, CallerHangingUpIsNoticedAtOnce) {
  CallerSocket caller;
  StartChecks();
  std::vector<std::string> shown;
  std::optional<platform::Millis> lost_at;
  DoorState.OnCarrierLost = [&] {
    lost_at = Elapsed();
    shown = {ConsoleLine(1), ConsoleLine(2)};
    throw Stop{};
  };
  caller.Send("a");
  EXPECT_EQ(DoorReadKey(), 'a');  // the first tick, at 0 s, still had the carrier
  caller.HangUp();
  EXPECT_THROW(DoorReadKey(), Stop);
  EXPECT_EQ(lost_at, 0);  // not at the next whole second
  EXPECT_EQ(shown, (std::vector<std::string>{"", " Carrier lost."}));
}

// Sequences that are no key (here 500 F1 presses) take more than one share
// of the caller's bytes; a share may end with bytes still held by the
// transport. The keys go on at once, not after a wait for the socket, which
// would also cut the F1 then pending into a stray Escape.
TEST_F(InputTest, KeyBehindManyDroppedSequencesComesWithoutWaiting) {
  CallerSocket caller;
  std::string typed = "x";
  for (int i = 0; i < 500; ++i) typed += "\x1bOP";
  caller.Send(typed + "q");
  // The 'x' taken off the transport's first receive, so that the shares and
  // the receives do not line up.
  ASSERT_TRUE(SocketInputAvailable());
  ASSERT_EQ(SocketReadChar(), 'x');
  EXPECT_EQ(ReadKeySeen(), (KeySeen{'q', false}));
  EXPECT_EQ(Elapsed(), 0);
}

// Typed-ahead keys do not keep a hung-up caller's node playing.
TEST_F(InputTest, CallerWhoHangsUpWithKeysTypedAheadIsGoneAtTheNextTick) {
  CallerSocket caller;
  StartChecks();
  int keys_after_hang_up = 0;
  std::string typed;
  for (int i = 0; i < 2000; ++i) typed += "\x1b[D";
  caller.Send(typed);
  EXPECT_EQ(ReadKeySeen(), (KeySeen{'K', true}));
  caller.HangUp();
  clock_->Advance(1000);  // the next tick is due
  std::optional<platform::Millis> lost_at;
  DoorState.OnCarrierLost = [&] {
    lost_at = Elapsed();
    throw Stop{};
  };
  try {
    for (;;) {
      DoorReadKey();
      ++keys_after_hang_up;
    }
  } catch (const Stop&) {
  }
  EXPECT_EQ(lost_at, 1000);
  EXPECT_EQ(keys_after_hang_up, 0);
}

TEST_F(InputTest, RemoteRunOutlivesEndedStandardInput) {
  // A BBS often gives a socket door /dev/null as standard input.
  CallerSocket caller;
  StartChecks();
  local_.HangUp();
  caller.Send("a");
  EXPECT_EQ(DoorReadKey(), 'a');
  EXPECT_EQ(ReadEndedBy(DoorState.OnIdleTimeout), 301'000);
}

// --- A caller who stops reading ---------------------------------------------

// Sends to a caller who reads nothing until `hook` ends the run; when in the
// run it did, in ms (nullopt: the sends returned instead).
std::optional<platform::Millis> SendToStalledCallerUntil(std::function<void()>& hook, platform::Millis start) {
  // A send time-out, so that a send which gives up returns instead of hanging.
  const timeval brief{0, 1000};
  setsockopt(SocketWaitFd(), SOL_SOCKET, SO_SNDTIMEO, &brief, sizeof brief);
  std::optional<platform::Millis> at;
  hook = [&] {
    at = platform::NowMs() - start;
    throw Stop{};
  };
  try {
    for (int i = 0; i < 64; ++i) DoorWrite(std::string(1 << 16, 'x'));
  } catch (const Stop&) {
  }
  return at;
}

struct StalledCase {
  const char* name;
  std::function<void()> TDoorState::*hook;
  std::int32_t time_left;
  platform::Millis ends_at;
};

const StalledCase kStalled[] = {
    {"time_limit", &TDoorState::OnTimeExpired, 60, 60'000},
    {"idle_limit", &TDoorState::OnIdleTimeout, 3600, 301'000},
};

class StalledCallerTest : public InputTest, public testing::WithParamInterface<StalledCase> {};

TEST_P(StalledCallerTest, BlockedSendGivesWayToTheLimit) {
  CallerSocket caller;
  StartChecks();
  DoorDropInfo.TimeLeft = GetParam().time_left;
  EXPECT_EQ(SendToStalledCallerUntil(DoorState.*GetParam().hook, start_), GetParam().ends_at);
  DoorState.*GetParam().hook = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Cases, StalledCallerTest, testing::ValuesIn(kStalled),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Ends of the process ----------------------------------------------------

using InputDeathTest = InputTest;

// Stdio mode or a local run: when standard input ends nobody can type again,
// which is a caller hanging up.
TEST_F(InputDeathTest, EndedStandardInputWithNoSocketEndsAsCarrierLost) {
  for (const bool stdio_mode : {false, true}) {
    SCOPED_TRACE(stdio_mode ? "stdio mode" : "local run");
    if (stdio_mode) {
      DoorDropInfo.CommType = 2;
      DoorState.CommDisabled = true;
      StartChecks();
    }
    LocalKeyboard keys;
    keys.HangUp();
    DoorState.OnCarrierLost = [] {
      PrintConsoleToStderr();
      std::fprintf(stderr, "hook ran\n");
    };
    EXPECT_EXIT(DoorReadKey(), testing::ExitedWithCode(0), " Carrier lost\\.\n(.|\n)*hook ran");
  }
}

// The default handler's goodbye cannot reach a caller who reads nothing;
// the run ends all the same, as that handler says.
TEST_F(InputDeathTest, TimeLimitEndsARunBlockedSendingToACallerWhoReadsNothing) {
  CallerSocket caller;
  StartChecks();
  DoorDropInfo.TimeLeft = 5;
  EXPECT_EXIT(
      {
        alarm(20);  // a send that never gives way ends on SIGALRM instead
        std::atexit(PrintConsoleToStderr);
        for (;;) DoorWrite(std::string(1 << 16, 'x'));
      },
      testing::ExitedWithCode(0), "Your Time Has Expired\\.  Returning To BBS\\.\\.\\.");
}

struct DefaultEndCase {
  const char* name;
  void (*setup)(CallerSocket&);
  const char* message;  // shown on both screens
};

// clang-format off
const DefaultEndCase kDefaultEnds[] = {
    {"idle", [](CallerSocket&) {}, "  Idle Time Limit Exceeded.  Returning To BBS..."},
    {"time", [](CallerSocket&) { DoorDropInfo.TimeLeft = 0; },
     "  Your Time Has Expired.  Returning To BBS..."},
    {"carrier", [](CallerSocket& c) { c.HangUp(); }, nullptr},
};
// clang-format on

class DefaultEndDeathTest : public InputTest, public testing::WithParamInterface<DefaultEndCase> {};

TEST_P(DefaultEndDeathTest, EndsWithCodeZeroAfterItsMessage) {
  CallerSocket caller;
  StartChecks();
  GetParam().setup(caller);
  // The local console: the hook's own message, or the carrier-lost notice.
  std::string regex = "\n";
  for (char c :
       std::string(GetParam().message ? GetParam().message : "   Caller Dropped Carrier.  Returning To BBS...")) {
    if (c == '.') regex += '\\';
    regex += c;
  }
  regex += "\n";
  EXPECT_EXIT(
      {
        std::atexit(PrintConsoleToStderr);
        DoorReadKey();
      },
      testing::ExitedWithCode(0), regex);
  if (GetParam().message) {
    const std::string sent = caller.Received();
    EXPECT_NE(sent.find("\x1b[2J"), std::string::npos) << "screen not cleared first";
    EXPECT_NE(sent.find("\r\n"s + GetParam().message + "\r\n"), std::string::npos) << sent;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DefaultEndDeathTest, testing::ValuesIn(kDefaultEnds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavro::door
