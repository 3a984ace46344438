// A waiting door sleeps until something is due instead of waking every
// second. Each scenario runs twice on the virtual clock: once with a
// status-line hook of the test's own, which makes the door tick every second
// (the reference), and once with the kit's own status line, which lets it
// sleep. The hooks must fire at the same moments (so with the same seconds
// idle and left), in the same order, with the same arguments, and the
// sleeping run must wake far less often.

#include "door/input/tick.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "door/input/keys.h"
#include "door/platform/clock.h"
#include "door/run/door_records.h"
#include "door/screen/status_line.h"
#include "tests/support/caller_socket.h"
#include "tests/support/door_fixture.h"
#include "tests/support/local_keyboard.h"

namespace kavro::door {
namespace {

using platform::Millis;

struct Stop {};

// The virtual clock, counting the door's waits for input; a test may move
// the wall clock during a wait.
class CountingClock final : public platform::Clock {
 public:
  Millis Now() override { return inner_.Now(); }
  platform::LocalDate Today() override { return inner_.Today(); }
  void Sleep(Millis ms) override { inner_.Sleep(ms); }
  bool WaitReadable(std::span<const int> fds, Millis timeout_ms) override {
    ++waits;
    const Millis now = inner_.Now();
    if (key && key_at >= now && key_at < now + timeout_ms) {
      // The caller types in the middle of the wait.
      inner_.Advance(key_at - now);
      std::exchange(key, nullptr)();
      return inner_.WaitReadable(fds, 0);
    }
    const bool ready = inner_.WaitReadable(fds, timeout_ms);
    if (on_wait) on_wait(waits);
    return ready;
  }
  bool WaitWritable(int fd, Millis timeout_ms) override { return inner_.WaitWritable(fd, timeout_ms); }
  void Advance(Millis ms) { inner_.Advance(ms); }

  int waits = 0;
  std::function<void(int)> on_wait;
  Millis key_at = -1;
  std::function<void()> key;

 private:
  platform::VirtualClock inner_{1'709'812'800'000};
};

class TickScheduleTest : public test::DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    platform::SetClock(&clock_);
  }
  void TearDown() override {
    platform::SetClock(nullptr);
    DoorFixture::TearDown();
  }
  // What a remote start-up leaves: checks on, the first tick due at once.
  void StartChecks() {
    start_ = platform::NowMs();
    DoorState.ChecksActive = true;
    DoorState.LastCheckTime = 0;
    DoorState.RunStart = DoorState.LastKeyTime = start_;
  }
  Millis Elapsed() const { return platform::NowMs() - start_; }
  // Keys are read until a hook throws Stop.
  void ReadUntilStopped() { EXPECT_THROW(for (;;) DoorReadKey(), Stop); }

  CountingClock clock_;
  Millis start_ = 0;
  test::LocalKeyboard local_;
};

struct ScheduleCase {
  const char* name;
  // Sets the limits and hooks; `event` records a hook's firing.
  void (*setup)(test::CallerSocket& caller, CountingClock& clock, const std::function<void(std::string)>& event);
};

// The hook, its argument, and the whole seconds the door counts when it fires.
void Record(const std::function<void(std::string)>& event, const char* what, std::int32_t n = -1) {
  event((n < 0 ? std::string(what) : std::string(what) + std::to_string(n)) + " idle " +
        std::to_string(DoorSecondsIdle()) + " left " + std::to_string(DoorSecondsLeft()));
}

const ScheduleCase kSchedules[] = {
    {"time_warnings_then_the_end",
     [](test::CallerSocket&, CountingClock&, const std::function<void(std::string)>& event) {
       DoorState.IdleCheck = false;
       DoorDropInfo.TimeLeft = 600;
       DoorState.OnTimeWarning = [event](std::int32_t m) { Record(event, "time warning ", m); };
       DoorState.OnTimeExpired = [event] {
         Record(event, "time up");
         throw Stop{};
       };
     }},
    {"idle_warnings_then_the_end",
     [](test::CallerSocket&, CountingClock&, const std::function<void(std::string)>& event) {
       DoorState.IdleLimit = 360;
       DoorDropInfo.TimeLeft = 100'000;
       DoorState.OnIdleWarning = [event](std::int32_t m) { Record(event, "idle warning ", m); };
       DoorState.OnIdleTimeout = [event] {
         Record(event, "idle");
         throw Stop{};
       };
     }},
    {"both_limits_close_together",
     [](test::CallerSocket&, CountingClock&, const std::function<void(std::string)>& event) {
       DoorState.IdleLimit = 400;
       DoorDropInfo.TimeLeft = 420;
       DoorState.OnIdleWarning = [event](std::int32_t m) { Record(event, "idle warning ", m); };
       DoorState.OnTimeWarning = [event](std::int32_t m) { Record(event, "time warning ", m); };
       DoorState.OnIdleTimeout = [event] { Record(event, "idle"); };  // returns: fires each second
       DoorState.OnTimeExpired = [event] {
         Record(event, "time up");
         throw Stop{};
       };
     }},
    {"a_key_starts_the_idle_count_again",
     [](test::CallerSocket& caller, CountingClock&, const std::function<void(std::string)>& event) {
       DoorState.IdleLimit = 200;
       DoorDropInfo.TimeLeft = 100'000;
       DoorState.OnIdleWarning = [event, &caller, sent = false](std::int32_t m) mutable {
         Record(event, "idle warning ", m);
         if (!sent) caller.Send("k");  // at the first warning, 19 s in
         sent = true;
       };
       DoorState.OnIdleTimeout = [event] {
         Record(event, "idle");
         throw Stop{};
       };
     }},
    {"a_key_off_the_second",
     [](test::CallerSocket& caller, CountingClock& clock, const std::function<void(std::string)>& event) {
       DoorState.IdleLimit = 200;
       DoorDropInfo.TimeLeft = 100'000;
       clock.key_at = platform::NowMs() + 30'437;
       clock.key = [&caller] { caller.Send("k"); };
       DoorState.OnIdleWarning = [event](std::int32_t m) { Record(event, "idle warning ", m); };
       DoorState.OnIdleTimeout = [event] {
         Record(event, "idle");
         throw Stop{};
       };
     }},
    {"a_returning_hook_fires_every_second",
     [](test::CallerSocket&, CountingClock&, const std::function<void(std::string)>& event) {
       DoorState.IdleCheck = false;
       DoorDropInfo.TimeLeft = 90;
       DoorState.OnTimeExpired = [event, calls = 0]() mutable {
         Record(event, "time up");
         if (++calls == 4) throw Stop{};
       };
     }},
};

class TickSchedule : public TickScheduleTest, public testing::WithParamInterface<ScheduleCase> {
 protected:
  struct Run {
    std::vector<std::string> events;
    int waits = 0;
    Millis ended = 0;
  };
  Run Play(bool every_second) {
    ResetKit();
    platform::SetClock(&clock_);
    clock_.waits = 0;
    Run run;
    test::CallerSocket caller;
    StartChecks();
    GetParam().setup(caller, clock_, [&run, this](std::string what) {
      run.events.push_back(what + " at " + std::to_string(Elapsed()) + " ms");
    });
    if (every_second) DoorState.OnStatusLine = [] {};
    ReadUntilStopped();
    run.waits = clock_.waits;
    run.ended = Elapsed();
    return run;
  }
  static void ResetKit() { test::ResetKit(); }
};

TEST_P(TickSchedule, HooksFireWhenTheyWouldWithAWakeUpEverySecond) {
  const Run reference = Play(true);
  const Run sleeping = Play(false);
  ASSERT_FALSE(reference.events.empty());
  EXPECT_EQ(sleeping.events, reference.events);
  EXPECT_EQ(sleeping.ended, reference.ended);
  // A wake-up a minute, one for each moment something fired, and the key.
  const int allowed = static_cast<int>(reference.ended / 60'000) + static_cast<int>(reference.events.size()) + 4;
  EXPECT_LE(sleeping.waits, allowed) << "the reference woke " << reference.waits << " times";
  EXPECT_GT(reference.waits, 2 * allowed) << "the scenario is too short to tell";
}

INSTANTIATE_TEST_SUITE_P(Cases, TickSchedule, testing::ValuesIn(kSchedules),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing ticks every second for the kit's own status line, yet a change of
// what it shows is drawn before the door sleeps again.
TEST_F(TickScheduleTest, TheKitsStatusLineShowsAChangeWithoutATick) {
  test::CallerSocket caller;
  StartChecks();
  DoorDropInfo.RealName = "First Name";
  std::string shown;
  clock_.on_wait = [&](int wait) {
    if (wait == 1) DoorDropInfo.RealName = "Second Name";
    if (wait == 2) {
      shown = test::ConsoleLine(25);
      throw Stop{};
    }
  };
  ReadUntilStopped();
  clock_.on_wait = nullptr;
  EXPECT_NE(shown.find("Second Name"), std::string::npos) << shown;
  EXPECT_LT(Elapsed(), 301'000) << "only the idle limit's tick would have drawn it";
}

// The door sleeps toward its time limit when the wall clock jumps: the run
// still ends at the limit, at the first wake-up that finds it passed.
TEST_F(TickScheduleTest, AClockJumpStillEndsARunOverItsLimit) {
  struct Jump {
    const char* name;
    Millis by;
  };
  for (const Jump& jump : {Jump{"suspended for an hour", 3'600'000}, Jump{"set forward a day", 86'400'000},
                           Jump{"set back ten minutes", -600'000}, Jump{"set back a day", -86'400'000}}) {
    SCOPED_TRACE(jump.name);
    test::ResetKit();
    platform::SetClock(&clock_);
    test::CallerSocket caller;
    StartChecks();
    DoorState.IdleCheck = false;
    DoorDropInfo.TimeLeft = 3000;  // 50 minutes: long sleeps toward it
    int expired = 0;
    DoorState.OnTimeExpired = [&] {
      ++expired;
      throw Stop{};
    };
    clock_.waits = 0;
    clock_.on_wait = [&](int wait) {
      if (wait == 3) clock_.Advance(jump.by);
    };
    ReadUntilStopped();
    clock_.on_wait = nullptr;
    EXPECT_EQ(expired, 1);
    EXPECT_LE(clock_.waits, 200);
    // However the wall clock moved, the door counted the limit as passed.
    EXPECT_LT(DoorSecondsLeft(), 1);
  }
}

// A wait of its own (a lock, a pause) that ticks the kit every 100 ms: the
// hang-up is seen at its next tick, and with nothing else due the minute's
// tick still comes.
TEST_F(TickScheduleTest, AWaitThatTicksOftenNoticesAHangUpAtOnceAndGetsItsMinutesTick) {
  test::CallerSocket caller;
  StartChecks();
  DoorState.IdleCheck = false;
  DoorDropInfo.TimeLeft = 100'000;
  DoorTick();  // the first tick, at once
  const Millis first = DoorState.LastCheckTime;
  ASSERT_NE(first, 0);
  while (Elapsed() < 61'000) {
    clock_.Advance(100);
    DoorTick();
  }
  EXPECT_GT(DoorState.LastCheckTime, first) << "no tick in a minute of ticking";
  EXPECT_LE(DoorState.LastCheckTime, first + platform::kNothingDueMs);

  Millis lost_at = -1;
  DoorState.OnCarrierLost = [&] {
    if (lost_at < 0) lost_at = Elapsed();
  };
  const Millis hung_up = Elapsed();
  caller.HangUp();
  for (int i = 0; i < 20; ++i) {
    clock_.Advance(100);
    DoorTick();
  }
  EXPECT_EQ(lost_at, hung_up + 100);
}

}  // namespace
}  // namespace kavro::door
