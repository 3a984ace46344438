/*
 * Checks carrier, idle time and remaining time, and calls the hooks set in DoorState. DoorTick
 * compares the clock with LastCheckTime, runs its checks in a fixed order and stores the time
 * again at the end. NextTickAt applies the same one-second test to tell when that work falls due.
 */
#include "door/tick.h"

#include "door/platform/console.h"
#include "door/platform/console_renderer.h"
#include "door/platform/decimal.h"
#include "door/records.h"
#include "door/socket_transport.h"

namespace kavro::door {
namespace {

// Whole seconds between two date-times: |a - b| + 0.5 ms, truncated. On whole
// milliseconds the half millisecond never reaches the next second.
std::int64_t WholeSecondsBetween(DateTime a, DateTime b) {
  // The order of the two doesn't matter: 1999 ms either way gives 1, so a LastCheckTime a second
  // or more ahead of the clock also makes a tick due.
  const std::int64_t diff = a > b ? a - b : b - a;
  return diff / 1000;
}

bool tick_in_progress = false;

class TickInProgress {
 public:
  // Keeps the earlier value instead of assuming false, so a tick nested in a hook doesn't clear
  // the flag of the outer one.
  TickInProgress() : outer_(tick_in_progress) { tick_in_progress = true; }
  ~TickInProgress() { tick_in_progress = outer_; }
  TickInProgress(const TickInProgress&) = delete;
  TickInProgress& operator=(const TickInProgress&) = delete;

 private:
  bool outer_;
};

}  // namespace

bool DoorTickInProgress() { return tick_in_progress; }

bool DoorCarrier() { return DoorLocal() || DoorState.CommDisabled || SocketConnected(); }

std::int32_t DoorSecondsIdle() {
  return platform::ClampToInt32(WholeSecondsBetween(platform::NowMs(), DoorState.LastKeyTime));
}

std::int32_t DoorSecondsLeft() {
  return platform::ClampToInt32(std::int64_t{DoorDropInfo.TimeLeft} -
                      WholeSecondsBetween(platform::NowMs(), DoorState.RunStart));
}

std::optional<platform::Millis> NextTickAt() {
  if (!DoorState.ChecksActive) return std::nullopt;
  const platform::Millis now = platform::NowMs();
  const DateTime last = DoorState.LastCheckTime;
  return WholeSecondsBetween(now, last) >= 1 ? now : last + 1000;
}

void ReportCarrierLost() {
  platform::console::WriteLine("");
  platform::console::WriteLine(" Carrier lost.");
  platform::renderer::Present();
  if (DoorState.OnCarrierLost) DoorState.OnCarrierLost();
}

void DoorTick() {
  if (!DoorState.ChecksActive) return;
  if (WholeSecondsBetween(platform::NowMs(), DoorState.LastCheckTime) < 1) return;
  const TickInProgress in_progress;

  if (!DoorCarrier() && DoorState.OnCarrierLost) ReportCarrierLost();
  if (DoorState.IdleCheck && DoorSecondsIdle() > DoorState.IdleLimit && DoorState.OnIdleTimeout) {
    DoorState.OnIdleTimeout();
  }
  if (DoorState.IdleCheck) {
    // C++ % keeps the sign of r, so a negative r never gives 1.
    const std::int64_t r = std::int64_t{DoorState.IdleLimit} - DoorSecondsIdle();
    // With a limit of 300 and 179 seconds idle, r is 121: remainder 1, quotient 2, so the hook
    // gets 2. The last warning comes at r = 1 and passes 0.
    if (r % 60 == 1 && r / 60 <= 5 && DoorState.OnIdleWarning) {
      DoorState.OnIdleWarning(static_cast<std::int32_t>(r / 60));
    }
  }
  if (DoorSecondsLeft() < 1 && DoorState.OnTimeExpired) DoorState.OnTimeExpired();
  const std::int32_t t = DoorSecondsLeft();
  if (t % 60 == 1 && t / 60 <= 5 && DoorState.OnTimeWarning) DoorState.OnTimeWarning(t / 60);
  if (DoorState.OnStatusLine && DoorSocketInUse()) DoorState.OnStatusLine();
  // Taken after the hooks, so the time they spend doesn't count towards the next second.
  DoorState.LastCheckTime = platform::NowMs();
}

}  // namespace kavro::door
