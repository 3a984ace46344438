#include "door/platform/console_renderer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "door/platform/clock.h"
#include "door/platform/screen_output.h"
#include "door/platform/signals.h"
#include "door/platform/terminal_mode.h"
#include "door/terminal/console.h"

namespace kavro::platform::renderer {
namespace {

namespace console = terminal::console;
using terminal::EncodeRestore;
using terminal::EncodeUpdate;
using terminal::Frame;
using terminal::TerminalView;

enum class Target { kUndecided, kNone, kHostTerminal, kCallerOnStdio, kTestDescriptor };

// Without the door's wait a caller is waited for as long as it takes; a
// termination signal still ends the wait, as every wait of the kit.
// A sysop's terminal that did not read is tried again this often while the
// door waits: soon enough to see, rare enough to cost nothing.
constexpr Millis kSysopRetryMs = 1000;
// At the end, a reader who stopped reading holds the way out no longer than this.
constexpr Millis kRestorePatienceMs = 2500;

struct State {
  Target target = Target::kUndecided;
  Side side = Side::kSysop;
  Charset charset = Charset::kCp437;
  ScreenOutput output;
  bool exit_hook = false;
  bool presenting = false;  // inside Present (its wait may run the door's checks)
  bool restored = false;    // the terminal was put back; draw no more
  bool broken = false;      // the terminal is gone
  std::uint64_t presented_revision = 0;
  TerminalView view;
  std::string pending;  // encoded into `view` but not yet written
  std::function<bool(int)> wait_for_caller;
};

State state;

void RestoreAtExit() {
  NoteProcessEnding();  // a signal during the wait below must not call exit again
  Restore();
}

void Activate(Target target, Side side, int fd, Charset charset) {
  state.target = target;
  state.side = side;
  state.output = target == Target::kNone ? ScreenOutput() : ScreenOutput(fd);
  state.charset = charset;
  state.view.drawn = false;
  state.pending.clear();
  state.restored = false;
  state.broken = false;
  SetScreenToResetOnSignal(target != Target::kNone && side == Side::kSysop ? fd : -1);
  if (target != Target::kNone && !state.exit_hook) {
    state.exit_hook = true;
    std::atexit(RestoreAtExit);
  }
}

bool WaitForCaller() {
  if (state.wait_for_caller) return state.wait_for_caller(state.output.fd());
  while (!WaitWritable(state.output.fd(), kNothingDueMs)) {
  }
  return true;
}

// Writes what is pending. A sysop who does not read is skipped (false, the
// rest kept for later); a caller is waited for, while the door's checks go on.
bool Flush() {
  while (!state.pending.empty()) {
    const long n = state.output.WriteSome(state.pending);
    if (n < 0) {
      state.broken = true;  // EPIPE, EIO: nobody is watching any more
      state.pending.clear();
      return false;
    }
    if (n > 0) {
      state.pending.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (state.side == Side::kSysop) return false;
    if (!WaitForCaller()) return false;
  }
  return true;
}

bool Drawing() {
  return state.target != Target::kNone && state.target != Target::kUndecided && !state.broken && !state.restored;
}

// The latest model into `pending`, when it changed since the last encoding.
void EncodeLatest() {
  if (state.view.drawn && terminal::console::Revision() == state.presented_revision) return;
  state.presented_revision = terminal::console::Revision();
  const Frame frame{terminal::console::Screen(), terminal::console::AbsoluteCursorColumn(),
                    terminal::console::AbsoluteCursorRow(), terminal::console::CursorVisible()};
  EncodeUpdate(frame, state.charset, state.view, state.pending);
}

}  // namespace

void UseHostTerminal() {
  if (isatty(STDOUT_FILENO)) {
    Activate(Target::kHostTerminal, Side::kSysop, STDOUT_FILENO, ChooseCharset(false));
  } else {
    Activate(Target::kNone, Side::kSysop, STDOUT_FILENO, ChooseCharset(false));
  }
}

void UseCallerOnStdio(bool caller_reads_utf8) {
  Activate(Target::kCallerOnStdio, Side::kCaller, STDOUT_FILENO,
           caller_reads_utf8 ? Charset::kUtf8 : ChooseCharset(true));
}

void UseDescriptorForTests(int fd, Charset charset, Side side) { Activate(Target::kTestDescriptor, side, fd, charset); }

void SetWaitForCaller(std::function<bool(int)> wait) { state.wait_for_caller = std::move(wait); }

void Disable() {
  Restore();
  state.target = Target::kNone;
  state.output = ScreenOutput();
}

bool Active() {
  if (state.target == Target::kUndecided) return isatty(STDOUT_FILENO) != 0;
  return Drawing();
}

bool DrawsForCaller() { return Drawing() && state.side == Side::kCaller; }

Charset CurrentCharset() {
  if (state.target == Target::kUndecided) return ChooseCharset(false);
  return state.charset;
}

void Present() {
  if (state.target == Target::kUndecided) UseHostTerminal();
  // A Present from the door's checks, run while this one waits: what it
  // drew goes out when the wait is over.
  if (!Drawing() || state.presenting) return;
  state.presenting = true;
  // A caller gets what waits to go ahead (SendWithNextUpdate) and the update
  // in one write; a caller is waited for until all is out, so nothing piles
  // up. A sysop's terminal that has not read is skipped instead, and gets
  // only the latest state once it reads again.
  if (state.side == Side::kCaller) EncodeLatest();
  // Always the latest state: what changed while a write waited is encoded
  // once the earlier update is out.
  while (Flush() && Drawing()) {
    EncodeLatest();
    if (state.pending.empty()) break;
  }
  state.presenting = false;
}

void SendAhead(std::string_view bytes) {
  if (!Drawing()) return;
  state.pending += bytes;
  Flush();
}

void SendWithNextUpdate(std::string_view bytes) {
  if (!Drawing()) return;
  state.pending += bytes;
  state.view.drawn = false;
}

std::optional<Millis> RetryAt() {
  if (!Drawing() || state.side != Side::kSysop || state.pending.empty()) return std::nullopt;
  return NowMs() + kSysopRetryMs;
}

void Restore() {
  if (!Drawing() || !state.view.drawn) return;
  EncodeLatest();
  EncodeRestore(state.view, state.pending);
  // The sysop's terminal gets a fresh line below the door's screen for its
  // shell; the caller's screen stays as the door left it, for the board.
  if (state.side == Side::kSysop) state.pending += "\r\n";
  // Even a sysop who does not read gets the terminal back, if it takes it
  // soon; this runs at exit, so it never waits for the door's checks.
  const Millis give_up = NowMs() + kRestorePatienceMs;
  while (!state.pending.empty()) {
    const long n = state.output.WriteSome(state.pending);
    if (n < 0) break;
    state.pending.erase(0, static_cast<std::size_t>(n));
    if (n == 0 && !WaitWritable(state.output.fd(), std::max<Millis>(0, give_up - NowMs()))) break;
  }
  state.pending.clear();
  state.restored = true;
  SetScreenToResetOnSignal(-1);
}

}  // namespace kavro::platform::renderer
