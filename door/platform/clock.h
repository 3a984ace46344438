#pragma once
// The door's only sense of time. Every wait of the kit and the game goes
// through the current clock, so tests can swap in a virtual one and run a
// five-minute idle limit in microseconds.

#include <cstdint>
#include <functional>
#include <span>

#include "door/terminal/time_stamp.h"

namespace kavro::platform {

using Millis = terminal::Millis;  // milliseconds on a clock that only moves forward; 0 is "long ago"

// The longest any of the door's waits lasts with nothing due: a wait with no
// limit, hook, frame or reader to wake it still looks again after this long.
inline constexpr Millis kNothingDueMs = 60'000;

struct LocalDate {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Millis Now() = 0;
  virtual LocalDate Today() = 0;
  virtual void Sleep(Millis ms) = 0;
  // Blocks until one of fds is readable or hung up, or timeout_ms passes.
  // Returns true when at least one descriptor is ready.
  virtual bool WaitReadable(std::span<const int> fds, Millis timeout_ms) = 0;
  // Blocks until fd can take more bytes (or has failed or hung up, so the
  // next write reports it), or timeout_ms passes. True when fd is ready.
  virtual bool WaitWritable(int fd, Millis timeout_ms) = 0;
};

// The host's clock: CLOCK_MONOTONIC for Now and the waits (setting the date
// moves no limit), localtime_r for Today, poll(2). A termination
// signal (SIGTERM, SIGHUP, SIGINT) cuts any sleep or wait short and ends the
// process through exit(0).
class SystemClock final : public Clock {
 public:
  Millis Now() override;
  LocalDate Today() override;
  void Sleep(Millis ms) override;
  bool WaitReadable(std::span<const int> fds, Millis timeout_ms) override;
  bool WaitWritable(int fd, Millis timeout_ms) override;
};

// A clock that only moves when told to: Sleep and an unanswered wait advance
// it by their whole duration at once; descriptors are still really polled
// (with no wait), so bytes a test has written, or read, are seen.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(Millis start, LocalDate today = {2024, 3, 7}) : now_(start), today_(today) {}
  Millis Now() override { return now_; }
  LocalDate Today() override { return today_; }
  void Sleep(Millis ms) override { now_ += ms > 0 ? ms : 0; }
  bool WaitReadable(std::span<const int> fds, Millis timeout_ms) override;
  bool WaitWritable(int fd, Millis timeout_ms) override;

  void Advance(Millis ms) { now_ += ms; }
  void SetToday(LocalDate d) { today_ = d; }

 private:
  Millis now_;
  LocalDate today_;
};

// The clock in force; the system clock unless a test installed another.
Clock& CurrentClock();
// Installs clock (not owned) as the current one; nullptr restores the system clock.
void SetClock(Clock* clock);

// What has to go out before the door sleeps or waits for input: the output
// it gathered (one send per screen update or animation frame). Runs before
// every SleepMs and WaitReadable below, never before WaitWritable (the
// output's own wait). Empty by default.
void SetBeforeWait(std::function<void()> hook);
void RunBeforeWait();

// Shorthands for the current clock.
inline Millis NowMs() { return CurrentClock().Now(); }
inline LocalDate Today() { return CurrentClock().Today(); }
inline void SleepMs(Millis ms) {
  RunBeforeWait();
  CurrentClock().Sleep(ms);
}
inline bool WaitReadable(std::span<const int> fds, Millis timeout_ms) {
  RunBeforeWait();
  return CurrentClock().WaitReadable(fds, timeout_ms);
}
inline bool WaitWritable(int fd, Millis timeout_ms) { return CurrentClock().WaitWritable(fd, timeout_ms); }

// RAII: a virtual clock in force for one scope.
class ScopedVirtualClock {
 public:
  explicit ScopedVirtualClock(Millis start = 1'709'812'800'000 /* 2024-03-07 12:00 UTC */) : clock_(start) {
    SetClock(&clock_);
  }
  ~ScopedVirtualClock() { SetClock(nullptr); }
  ScopedVirtualClock(const ScopedVirtualClock&) = delete;
  ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
  VirtualClock& operator*() { return clock_; }
  VirtualClock* operator->() { return &clock_; }

 private:
  VirtualClock clock_;
};

}  // namespace kavro::platform
