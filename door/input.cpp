#include "door/input.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "door/output.h"
#include "door/platform/clock.h"
#include "door/platform/console.h"
#include "door/platform/console_renderer.h"
#include "door/platform/keyboard.h"
#include "door/records.h"
#include "door/socket_transport.h"

namespace kavro::door {
namespace {

namespace keyboard = platform::keyboard;
namespace console = platform::console;
namespace renderer = platform::renderer;

constexpr std::uint8_t kEscape = 27;
constexpr int kEscapeSteps = 10;
constexpr platform::Millis kEscapeStepMs = 50;
constexpr platform::Millis kGoodbyeMs = 2500;
// A local run has no checks to wake for; any long wait will do, as input
// wakes it anyway.
constexpr platform::Millis kIdleWaitCapMs = 60'000;

// Whole seconds between two date-times: |a - b| + 0.5 ms, truncated. On whole
// milliseconds the half millisecond never reaches the next second.
std::int64_t WholeSecondsBetween(DateTime a, DateTime b) {
  const std::int64_t diff = a > b ? a - b : b - a;
  return diff / 1000;
}

std::int32_t ClampToInt32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

bool RemoteSideInUse() { return !DoorLocal() && !DoorState.CommDisabled; }

void LocalMessage(std::string_view line) {
  console::WriteLine(line);
  renderer::Present();
}

// Keys typed while LocalInput is off are read and thrown away: left unread
// they would keep the keyboard readable and the wait could never block.
void DiscardLocalKeys() {
  while (keyboard::KeyWaiting()) keyboard::ReadKey();
}

bool LocalKeyWaiting() {
  if (!DoorState.LocalInput) {
    DiscardLocalKeys();
    return false;
  }
  return keyboard::KeyWaiting();
}

// The caller's side is gone for good when standard input has ended and no
// socket is in use (stdio mode or a local run): end as a lost carrier does.
bool CallerHungUp() { return keyboard::Gone() && !RemoteSideInUse(); }

[[noreturn]] void EndHungUpRun() {
  console::WriteLine("");
  LocalMessage(" Carrier lost.");
  if (DoorState.OnCarrierLost) DoorState.OnCarrierLost();
  std::exit(0);
}

// How long the wait may block before something is due: the next tick, or the
// keyboard giving up on an incomplete escape sequence.
platform::Millis WaitBudget() {
  const platform::Millis now = platform::NowMs();
  platform::Millis until = now + kIdleWaitCapMs;
  if (DoorState.ChecksActive) {
    const DateTime last = DoorState.LastCheckTime;
    const platform::Millis due = WholeSecondsBetween(now, last) >= 1 ? now : last + 1000;
    until = std::min(until, due);
  }
  if (auto pending = keyboard::PendingDeadline()) until = std::min(until, *pending);
  return std::max<platform::Millis>(0, until - now);
}

// Blocks until a key may be waiting, a tick is due or the keyboard needs to
// flush a pending sequence; never polls in a loop.
void BlockUntilInputOrDue() {
  std::array<int, 2> fds{-1, -1};
  if (!keyboard::Gone()) fds[0] = keyboard::PollFd();
  if (RemoteSideInUse()) fds[1] = SocketWaitFd();
  const platform::Millis budget = WaitBudget();
  renderer::Present();
  platform::WaitReadable(fds, budget);
}

void WaitUntilKeyPressed() {
  while (!DoorKeyPressed()) {
    if (CallerHungUp()) EndHungUpRun();
    BlockUntilInputOrDue();
  }
}

// Waits up to ten 50 ms steps for the next byte of an escape sequence.
bool RemoteByteWithinEscapeSteps() {
  for (int step = 0; step < kEscapeSteps; ++step) {
    if (SocketInputAvailable()) return true;
    const platform::Millis step_end = platform::NowMs() + kEscapeStepMs;
    for (;;) {
      const platform::Millis left = step_end - platform::NowMs();
      if (left <= 0) break;
      const std::array<int, 1> fds{SocketWaitFd()};
      if (!platform::WaitReadable(fds, left)) break;
      if (SocketInputAvailable()) return true;
      if (SocketWaitFd() < 0) break;  // peer gone: nothing more will come
    }
  }
  return SocketInputAvailable();
}

std::uint8_t ArrowScanCode(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A': return 'H';
    case 'B': return 'P';
    case 'C': return 'M';
    case 'D': return 'K';
    default: return 0;
  }
}

struct Key {
  std::uint8_t ch = 0;
  bool extended = false;
  std::int32_t source = 0;  // 0: nothing for the game this time
};

Key ReadLocalKey() {
  const std::uint8_t ch = keyboard::ReadKey();
  if (ch != 0) return {ch, false, 1};
  const std::uint8_t scan = keyboard::ReadKey();
  if (DoorState.OnSysopKey && DoorState.OnSysopKey(scan)) return {};
  return {scan, true, 1};
}

// ESC alone, ESC followed by anything but '[', and ESC [ A-D are keys; any
// other sequence after ESC [ is dropped.
Key ReadRemoteKey() {
  const std::uint8_t ch = SocketReadChar();
  if (ch != kEscape) return {ch, false, 2};
  if (!RemoteByteWithinEscapeSteps() || SocketPeekChar() != '[') return {kEscape, false, 2};
  SocketReadChar();
  if (!RemoteByteWithinEscapeSteps()) return {};
  const std::uint8_t scan = ArrowScanCode(SocketReadChar());
  if (scan == 0) return {};
  return {scan, true, 2};
}

}  // namespace

bool DoorCarrier() { return DoorLocal() || DoorState.CommDisabled || SocketConnected(); }

std::int32_t DoorSecondsIdle() {
  return ClampToInt32(WholeSecondsBetween(platform::NowMs(), DoorState.LastKeyTime));
}

std::int32_t DoorSecondsLeft() {
  return ClampToInt32(std::int64_t{DoorDropInfo.TimeLeft} -
                      WholeSecondsBetween(platform::NowMs(), DoorState.RunStart));
}

void DoorTick() {
  if (!DoorState.ChecksActive) return;
  if (WholeSecondsBetween(platform::NowMs(), DoorState.LastCheckTime) < 1) return;

  if (!DoorCarrier() && DoorState.OnCarrierLost) {
    console::WriteLine("");
    LocalMessage(" Carrier lost.");
    DoorState.OnCarrierLost();
  }
  if (DoorState.IdleCheck && DoorSecondsIdle() > DoorState.IdleLimit && DoorState.OnIdleTimeout) {
    DoorState.OnIdleTimeout();
  }
  if (DoorState.IdleCheck) {
    // C++ % keeps the sign of r, so a negative r never gives 1.
    const std::int64_t r = std::int64_t{DoorState.IdleLimit} - DoorSecondsIdle();
    if (r % 60 == 1 && r / 60 <= 5 && DoorState.OnIdleWarning) {
      DoorState.OnIdleWarning(static_cast<std::int32_t>(r / 60));
    }
  }
  if (DoorSecondsLeft() < 1 && DoorState.OnTimeExpired) DoorState.OnTimeExpired();
  const std::int32_t t = DoorSecondsLeft();
  if (t % 60 == 1 && t / 60 <= 5 && DoorState.OnTimeWarning) DoorState.OnTimeWarning(t / 60);
  if (DoorState.OnStatusLine && !DoorLocal() && !DoorState.CommDisabled) {
    DoorState.OnStatusLine();
  }
  DoorState.LastCheckTime = platform::NowMs();
}

bool DoorKeyPressed() {
  DoorTick();
  const bool local = LocalKeyWaiting();
  if (!RemoteSideInUse()) return local;
  return local || SocketInputAvailable();
}

std::uint8_t DoorReadKey() {
  DoorState.LastKeySource = 0;
  Key key;
  while (key.source == 0) {
    WaitUntilKeyPressed();
    if (DoorState.LocalInput && keyboard::KeyWaiting()) {
      key = ReadLocalKey();
    } else if (RemoteSideInUse() && SocketInputAvailable()) {
      key = ReadRemoteKey();
    }
  }
  DoorState.LastKey = key.ch;
  DoorState.LastKeyExtended = key.extended;
  DoorState.LastKeySource = key.source;
  DoorState.LastKeyTime = platform::NowMs();
  return key.ch;
}

void DoorCarrierLostDefault() {
  console::SetAttr(15);
  console::ClearWindow();
  console::WriteLine("");
  LocalMessage("   Caller Dropped Carrier.  Returning To BBS...");
  platform::SleepMs(kGoodbyeMs);
  std::exit(0);
}

void DoorIdleTimeoutDefault() {
  DoorTextAttr(15);
  DoorClrScr();
  DoorWriteLn();
  DoorWriteLn("  Idle Time Limit Exceeded.  Returning To BBS...");
  renderer::Present();
  platform::SleepMs(kGoodbyeMs);
  std::exit(0);
}

void DoorTimeExpiredDefault() {
  DoorTextAttr(15);
  DoorClrScr();
  DoorWriteLn();
  DoorWriteLn("  Your Time Has Expired.  Returning To BBS...");
  renderer::Present();
  platform::SleepMs(kGoodbyeMs);
  std::exit(0);
}

void DoorInputReset() {
  DoorState.LastKey = 0;
  DoorState.LastKeyExtended = false;
  DoorState.LastKeySource = 0;
  DoorState.LastKeyTime = 0;
  DoorState.LastCheckTime = 0;
}

}  // namespace kavro::door
