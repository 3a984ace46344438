#include "door/input/tick.h"

#include <algorithm>
#include <array>
#include <limits>

#include "door/platform/console_renderer.h"
#include "door/run/door_records.h"
#include "door/run/run_log.h"
#include "door/screen/status_line.h"
#include "door/terminal/console.h"
#include "door/terminal/decimal.h"
#include "door/transport/socket_transport.h"

namespace kavro::door {
namespace {

// Whole seconds between two date-times: |a - b| + 0.5 ms, truncated. On whole
// milliseconds the half millisecond never reaches the next second.
std::int64_t WholeSecondsBetween(DateTime a, DateTime b) {
  const std::int64_t diff = a > b ? a - b : b - a;
  return diff / 1000;
}

bool tick_in_progress = false;

class TickInProgress {
 public:
  TickInProgress() : outer_(tick_in_progress) { tick_in_progress = true; }
  ~TickInProgress() { tick_in_progress = outer_; }
  TickInProgress(const TickInProgress&) = delete;
  TickInProgress& operator=(const TickInProgress&) = delete;

 private:
  bool outer_;
};

// Nothing falls due for a minute: a tick then all the same, so a clock that
// jumped (a suspend, the wall clock set) is noticed within it.

// A warning fires in the second its count of seconds has one of these values
// (1 s, 1 min 1 s, ... 5 min 1 s before the limit).
constexpr std::array<std::int64_t, 6> kWarningSeconds = {1, 61, 121, 181, 241, 301};

bool DefaultStatusLine() {
  const auto* hook = DoorState.OnStatusLine.target<void (*)()>();
  return hook != nullptr && *hook == DoorStatusLine;
}

// The carrier as last seen, without asking the socket again: a hang-up
// wakes the wait at once, and the key check that follows it notices.
bool CarrierSeenLost() { return DoorSocketInUse() && SocketWaitFd() < 0; }

// Whatever fires again at every tick while its condition holds: a limit
// whose hook returned, a lost carrier, or a status-line hook of the
// application's own, which may show the time.
bool TickEverySecond() {
  if (DoorState.OnStatusLine && DoorSocketInUse() && !DefaultStatusLine()) return true;
  if (DoorState.OnCarrierLost && CarrierSeenLost()) return true;
  if (DoorState.IdleCheck && DoorState.OnIdleTimeout && DoorSecondsIdle() > DoorState.IdleLimit) return true;
  return DoorState.OnTimeExpired && DoorSecondsLeft() < 1;
}

// The earliest moment from which a hook that is set has something to do at
// a tick no sooner than `earliest`: a limit reached, or the second of a
// warning, which can still be met while it lasts.
platform::Millis NextDueFrom(platform::Millis last, platform::Millis earliest) {
  // Counted from the last tick, not from now: a wait that asks every few
  // milliseconds must still get its minute's tick.
  platform::Millis due = last + platform::kNothingDueMs;
  constexpr platform::Millis kNever = std::numeric_limits<platform::Millis>::max();
  // Something to do from `from` until `until` (a limit: for good).
  auto consider = [&](platform::Millis from, platform::Millis until) {
    if (until > earliest) due = std::min(due, std::max(from, earliest));
  };
  if (DoorState.IdleCheck) {
    const std::int64_t limit = DoorState.IdleLimit;
    if (DoorState.OnIdleTimeout) consider(DoorState.LastKeyTime + (limit + 1) * 1000, kNever);
    if (DoorState.OnIdleWarning) {
      for (const std::int64_t r : kWarningSeconds) {
        const platform::Millis second = DoorState.LastKeyTime + (limit - r) * 1000;
        if (limit - r >= 0) consider(second, second + 1000);
      }
    }
  }
  const std::int64_t time_left = DoorDropInfo.TimeLeft;
  if (DoorState.OnTimeExpired) consider(DoorState.RunStart + time_left * 1000, kNever);
  if (DoorState.OnTimeWarning) {
    for (const std::int64_t t : kWarningSeconds) {
      const platform::Millis second = DoorState.RunStart + (time_left - t) * 1000;
      if (time_left - t >= 0) consider(second, second + 1000);
    }
  }
  return due;
}

}  // namespace

bool DoorTickInProgress() { return tick_in_progress; }

bool DoorCarrier() { return DoorLocal() || DoorState.CommDisabled || SocketConnected(); }

std::int32_t DoorSecondsIdle() {
  return terminal::ClampToInt32(WholeSecondsBetween(platform::NowMs(), DoorState.LastKeyTime));
}

std::int32_t DoorSecondsLeft() {
  return terminal::ClampToInt32(std::int64_t{DoorDropInfo.TimeLeft} -
                                WholeSecondsBetween(platform::NowMs(), DoorState.RunStart));
}

std::optional<platform::Millis> NextTickAt() {
  if (!DoorState.ChecksActive) return std::nullopt;
  const platform::Millis now = platform::NowMs();
  const DateTime last = DoorState.LastCheckTime;
  // The first tick comes at once; so does one after the clock was set back.
  if (last == 0 || now < last) return now;
  const platform::Millis next_second = last + 1000;
  if (TickEverySecond()) return next_second;
  // Ticks stay on the one-second steps of the last one, so a hook fires at
  // the very moment it would if the door woke every second.
  const platform::Millis due = std::max(next_second, NextDueFrom(last, next_second));
  return last + (due - last + 999) / 1000 * 1000;
}

void DoorRedrawStatusLine() {
  if (DoorState.ChecksActive && DoorSocketInUse() && DefaultStatusLine()) DoorStatusLine();
}

void ReportCarrierLost() {
  DoorNoteRunEnd(RunEnd::kHangUp);
  terminal::console::WriteLine("");
  terminal::console::WriteLine(" Carrier lost.");
  platform::renderer::Present();
  if (DoorState.OnCarrierLost) DoorState.OnCarrierLost();
}

void DoorTick() {
  // Work only when something is due: a waiting door is not woken for
  // nothing, and a key between two steps does not move them.
  const std::optional<platform::Millis> due = NextTickAt();
  if (!due) return;
  // A hang-up is due at once, whichever wait is ticking: not every wait
  // reads the socket, which is how the carrier is otherwise seen to go.
  const bool hung_up_now = DoorState.OnCarrierLost && DoorSocketInUse() && !CarrierSeenLost() && !SocketConnected();
  if (!hung_up_now && platform::NowMs() < *due) return;
  const TickInProgress in_progress;

  if (!DoorCarrier() && DoorState.OnCarrierLost) ReportCarrierLost();
  if (DoorState.IdleCheck && DoorSecondsIdle() > DoorState.IdleLimit && DoorState.OnIdleTimeout) {
    DoorNoteRunEnd(RunEnd::kIdle);
    DoorState.OnIdleTimeout();
  }
  if (DoorState.IdleCheck) {
    // C++ % keeps the sign of r, so a negative r never gives 1.
    const std::int64_t r = std::int64_t{DoorState.IdleLimit} - DoorSecondsIdle();
    if (r % 60 == 1 && r / 60 <= 5 && DoorState.OnIdleWarning) {
      DoorState.OnIdleWarning(static_cast<std::int32_t>(r / 60));
    }
  }
  if (DoorSecondsLeft() < 1 && DoorState.OnTimeExpired) {
    DoorNoteRunEnd(RunEnd::kTime);
    DoorState.OnTimeExpired();
  }
  const std::int32_t t = DoorSecondsLeft();
  if (t % 60 == 1 && t / 60 <= 5 && DoorState.OnTimeWarning) DoorState.OnTimeWarning(t / 60);
  if (DoorState.OnStatusLine && DoorSocketInUse()) DoorState.OnStatusLine();
  DoorState.LastCheckTime = platform::NowMs();
}

}  // namespace kavro::door
