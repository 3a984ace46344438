#include "door/input/keys.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "door/input/tick.h"
#include "door/platform/clock.h"
#include "door/platform/console_renderer.h"
#include "door/platform/keyboard.h"
#include "door/run/door_records.h"
#include "door/terminal/input_pipeline.h"
#include "door/transport/socket_transport.h"

namespace kavro::door {
namespace {

namespace keyboard = platform::keyboard;
namespace renderer = platform::renderer;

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
  platform::Millis until = now + platform::kNothingDueMs;
  if (auto tick = NextTickAt()) until = std::min(until, *tick);
  if (auto pending = keyboard::PendingDeadline()) until = std::min(until, *pending);
  if (DoorSocketInUse()) {
    if (auto pending = SocketCallerInput().Deadline()) until = std::min(until, *pending);
  }
  if (auto retry = renderer::RetryAt()) until = std::min(until, *retry);
  return std::max<platform::Millis>(0, until - now);
}

// Blocks until a key may be waiting, a tick is due or the keyboard needs to
// flush a pending sequence; never polls in a loop.
void BlockUntilInputOrDue() {
  std::array<int, 2> fds{-1, -1};
  if (!keyboard::Gone()) fds[0] = keyboard::PollFd();
  if (DoorSocketInUse()) fds[1] = SocketWaitFd();
  // A key the transport holds already needs no wait.
  const platform::Millis budget = DoorSocketInUse() && SocketInputAvailable() ? 0 : WaitBudget();
  DoorRedrawStatusLine();
  renderer::Present();
  platform::WaitReadable(fds, budget);
}

void WaitUntilKeyPressed() {
  while (!DoorKeyPressed()) {
    if (CallerHungUp()) EndHungUpRun();
    BlockUntilInputOrDue();
  }
}

// One receive at most each time, so that a caller who floods the door with
// one endless sequence still lets the checks run between two; a hang-up
// drops the keys typed ahead.
bool CallerKeyWaiting() { return SocketConnected() && SocketInputAvailable(); }

struct Key {
  std::uint8_t ch = 0;
  bool extended = false;
  std::int32_t source = 0;  // 0: nothing for the game this time
};

Key ReadLocalKey() {
  const std::optional<terminal::Key> key = keyboard::ReadDecodedKey();
  if (!key) return {};
  if (key->extended && DoorState.OnSysopKey && DoorState.OnSysopKey(key->code)) return {};
  return {key->code, key->extended, 1};
}

Key ReadCallerKey() {
  const std::optional<terminal::Key> key = SocketReadKey();
  if (!key) return {};
  return {key->code, key->extended, 2};
}

}  // namespace

bool DoorKeyPressed() {
  DoorTick();
  const bool local = LocalKeyWaiting();
  if (!DoorSocketInUse()) return local;
  return local || CallerKeyWaiting();
}

std::uint8_t DoorReadKey() {
  DoorState.LastKeySource = 0;
  Key key;
  while (key.source == 0) {
    WaitUntilKeyPressed();
    if (DoorState.LocalInput && keyboard::KeyWaiting()) {
      key = ReadLocalKey();
    } else if (DoorSocketInUse() && SocketCallerInput().HasKey()) {
      key = ReadCallerKey();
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

terminal::InputPipeline& DoorCallerInput() { return DoorSocketInUse() ? SocketCallerInput() : keyboard::Input(); }

void DoorTakeCallerInput() {
  if (DoorSocketInUse()) {
    SocketPoll();
  } else {
    keyboard::KeyWaiting();
  }
}

int DoorCallerWaitFd() { return DoorSocketInUse() ? SocketWaitFd() : keyboard::PollFd(); }

bool DoorCallerGone() { return DoorSocketInUse() ? !SocketConnected() : keyboard::Gone(); }

}  // namespace kavro::door
