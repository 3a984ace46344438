#include "door/start/caller_charset.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "door/input/keys.h"
#include "door/input/tick.h"
#include "door/platform/clock.h"
#include "door/platform/console_renderer.h"
#include "door/platform/keyboard.h"
#include "door/run/door_records.h"
#include "door/run/run_log.h"
#include "door/terminal/cursor_reports.h"
#include "door/terminal/input_pipeline.h"
#include "door/transport/socket_transport.h"

namespace kavro::door {
namespace {

namespace keyboard = platform::keyboard;
namespace renderer = platform::renderer;
using terminal::CallerCharset;
using terminal::CursorPosition;

struct CharsetState {
  // A view, not a copy: it may only be given string literals, which outlive every reader,
  // including the run log at exit.
  std::string_view note;
};

CharsetState state;

// The caller's link for output: the socket, or standard output in stdio
// mode. What the caller sends comes through the input layer either way.
struct Link {
  bool socket = true;

  void SendNow(std::string_view bytes) const {
    if (socket) {
      SocketWriteRaw(bytes);
      SocketFlush();
    } else {
      renderer::SendAhead(bytes);
    }
  }
  // In one send with the first screen: behind a board's relay with Nagle on,
  // a small send after another waits for the caller to acknowledge that
  // one, which a caller may put off 40 ms.
  void SendWithFirstScreen(std::string_view bytes) const {
    socket ? SocketWriteRaw(bytes) : renderer::SendWithNextUpdate(bytes);
  }
  bool HungUp() const { return DoorCallerGone(); }
};

// Back over what the question drew, and that cleared: to where the first
// answer says the cursor was, or two columns back (a CP437 terminal's c-cedilla)
// when none came.
std::string Erase(const std::vector<CursorPosition>& reports) {
  if (reports.empty()) return "\b\b\x1b[K";
  // A first report of row 5, column 3 gives ESC[5;3H and then ESC[K: the cursor goes there and the
  // rest of the line is cleared.
  return "\x1b[" + std::to_string(reports[0].row) + ";" + std::to_string(reports[0].column) + "H\x1b[K";
}

// The answers that came.
std::vector<CursorPosition> Ask(const Link& link) {
  terminal::InputPipeline& input = DoorCallerInput();
  const platform::Millis asked = platform::NowMs();
  input.ExpectCursorReports(terminal::kCharsetQuestionAnswers);
  link.SendNow(terminal::kCharsetQuestion);
  const platform::Millis deadline = asked + kCharsetAnswerWaitMs;
  // An answer the network cut in two when the time is up is waited for, a little.
  const platform::Millis latest = deadline + terminal::InputPipeline::kCallerSequenceWaitMs;
  for (;;) {
    DoorTakeCallerInput();
    if (input.CursorReports().size() >= terminal::kCharsetQuestionAnswers || link.HungUp()) break;
    const platform::Millis now = platform::NowMs();
    platform::Millis until = deadline;
    if (now >= deadline) {
      const std::optional<platform::Millis> rest = input.Deadline();
      if (!rest || now >= latest) break;
      until = std::min(*rest, latest);
    }
    const int fd = DoorCallerWaitFd();
    if (fd < 0) break;
    // Not the door's own wait, which sends what the door has drawn first:
    // nothing is drawn for the caller before the answers are in, so the first
    // screen goes in one piece after them.
    platform::CurrentClock().WaitReadable(std::span<const int>(&fd, 1), std::max<platform::Millis>(0, until - now));
  }
  input.StopExpectingCursorReports();
  return input.CursorReports();
}

void UseUtf8(const Link& link) {
  if (link.socket) {
    SocketUseUtf8();
  } else {
    renderer::UseCallerOnStdio(true);
    keyboard::UseUtf8Keys();
  }
}

[[noreturn]] void EndHungUpRun(const Link& link) {
  if (link.socket) {
    // The first check finds the carrier gone, as for any hang-up.
    DoorTick();
  } else {
    ReportCarrierLost();
  }
  // Keeps the noreturn promise should either call above come back.
  std::exit(0);
}

void Settle(const StartOptions& options) {
  if (options.caller_utf8) {
    state.note = "UTF-8 (-U)";
    return;
  }
  if (options.caller_cp437) {
    state.note = "CP437 (-C)";
    return;
  }
  const Link link{DoorSocketInUse()};
  const std::vector<CursorPosition> reports = Ask(link);
  switch (terminal::JudgeAnswers(reports)) {
    case CallerCharset::kUtf8:
      UseUtf8(link);
      state.note = "UTF-8";
      break;
    case CallerCharset::kCp437: state.note = "CP437"; break;
    case CallerCharset::kCp437Unclear: state.note = "CP437 (no answer)"; break;
  }
  if (link.HungUp()) EndHungUpRun(link);
  // After the switch to UTF-8, which starts the caller's screen afresh.
  link.SendWithFirstScreen(Erase(reports));
}

}  // namespace

void SettleCallerCharset(const StartOptions& options) {
  Settle(options);
  DoorRunLogCharset(state.note);
}

std::string_view CallerCharsetNote() { return state.note; }

void CallerCharsetReset() { state = {}; }

}  // namespace kavro::door
