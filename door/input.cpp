#include "door/input.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "door/platform/clock.h"
#include "door/platform/console_renderer.h"
#include "door/platform/keyboard.h"
#include "door/records.h"
#include "door/socket_transport.h"
#include "door/tick.h"

namespace kavro::door {
namespace {

namespace keyboard = platform::keyboard;
namespace renderer = platform::renderer;

constexpr std::uint8_t kEscape = 27;
constexpr int kEscapeSteps = 10;
constexpr platform::Millis kEscapeStepMs = 50;
// A local run has no checks to wake for; any long wait will do, as input
// wakes it anyway.
constexpr platform::Millis kIdleWaitCapMs = 60'000;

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
bool CallerHungUp() { return keyboard::Gone() && !DoorSocketInUse(); }

[[noreturn]] void EndHungUpRun() {
  ReportCarrierLost();
  std::exit(0);
}

// How long the wait may block before something is due: the next tick, or the
// keyboard giving up on an incomplete escape sequence.
platform::Millis WaitBudget() {
  const platform::Millis now = platform::NowMs();
  platform::Millis until = now + kIdleWaitCapMs;
  if (auto tick = NextTickAt()) until = std::min(until, *tick);
  if (auto pending = keyboard::PendingDeadline()) until = std::min(until, *pending);
  return std::max<platform::Millis>(0, until - now);
}

// Blocks until a key may be waiting, a tick is due or the keyboard needs to
// flush a pending sequence; never polls in a loop.
void BlockUntilInputOrDue() {
  std::array<int, 2> fds{-1, -1};
  if (!keyboard::Gone()) fds[0] = keyboard::PollFd();
  if (DoorSocketInUse()) fds[1] = SocketWaitFd();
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

bool DoorKeyPressed() {
  DoorTick();
  const bool local = LocalKeyWaiting();
  if (!DoorSocketInUse()) return local;
  return local || SocketInputAvailable();
}

std::uint8_t DoorReadKey() {
  DoorState.LastKeySource = 0;
  Key key;
  while (key.source == 0) {
    WaitUntilKeyPressed();
    if (DoorState.LocalInput && keyboard::KeyWaiting()) {
      key = ReadLocalKey();
    } else if (DoorSocketInUse() && SocketInputAvailable()) {
      key = ReadRemoteKey();
    }
  }
  DoorState.LastKey = key.ch;
  DoorState.LastKeyExtended = key.extended;
  DoorState.LastKeySource = key.source;
  DoorState.LastKeyTime = platform::NowMs();
  return key.ch;
}

void DoorInputReset() {
  DoorState.LastKey = 0;
  DoorState.LastKeyExtended = false;
  DoorState.LastKeySource = 0;
  DoorState.LastKeyTime = 0;
  DoorState.LastCheckTime = 0;
}

}  // namespace kavro::door
