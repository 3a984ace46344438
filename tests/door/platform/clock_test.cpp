// The system clock: the limits' time is not the date, and a wait lasts as
// long as it was asked to, however long that is.

#include "door/platform/clock.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

// The date as this test sets it: CLOCK_REALTIME moved by `wall_offset_s`,
// the way a sysop or NTP sets the date. Defined here, the program's own
// clock_gettime is the one the kit calls.
namespace {
std::atomic<long> wall_offset_s{0};
}

extern "C" int clock_gettime(clockid_t id, timespec* ts) {
  const long r = syscall(SYS_clock_gettime, id, ts);
  if (r == 0 && id == CLOCK_REALTIME) ts->tv_sec += wall_offset_s.load();
  return static_cast<int>(r);
}

namespace kavro::platform {
namespace {

struct WallOffset {
  explicit WallOffset(long seconds) { wall_offset_s = seconds; }
  ~WallOffset() { wall_offset_s = 0; }
};

TEST(SystemClock, SettingTheDateMovesNoSpan) {
  SystemClock clock;
  for (const long jump : {-600L, 600L, -86'400L * 365}) {
    const Millis before = clock.Now();
    WallOffset offset(jump);
    const Millis after = clock.Now();
    EXPECT_GE(after, before) << "date set by " << jump << " s";
    EXPECT_LT(after - before, 1000) << "date set by " << jump << " s";
  }
}

TEST(SystemClock, ZeroIsLongAgo) {
  // A first check "last done at 0" must be due at once, even just after boot.
  EXPECT_GT(SystemClock().Now(), Millis{365} * 24 * 3600 * 1000);
}

// A wait longer than poll's int of milliseconds still waits: narrowed,
// 2^32 + 10 ms became 10 ms (and a wait over 24.8 days, forever).
TEST(SystemClock, AWaitLongerThanAnIntOfMillisecondsStillWaitsForItsDescriptor) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    [[maybe_unused]] ssize_t n = write(p[1], "k", 1);
  });
  SystemClock clock;
  const int fd = p[0];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(clock.WaitReadable(std::span<const int>(&fd, 1), (Millis{1} << 32) + 10));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  writer.join();
  for (const Millis longest : {std::numeric_limits<Millis>::max(), Millis{1} << 31}) {
    EXPECT_TRUE(clock.WaitReadable(std::span<const int>(&fd, 1), longest));  // ready at once
  }
  close(p[0]);
  close(p[1]);
}

TEST(SystemClock, AWaitWithNothingToWaitForLastsItsTime) {
  SystemClock clock;
  const auto start = std::chrono::steady_clock::now();
  clock.Sleep(50);
  clock.Sleep(-5);
  const auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_GE(spent, std::chrono::milliseconds(50));
  EXPECT_LT(spent, std::chrono::seconds(5));
}

}  // namespace
}  // namespace kavro::platform
