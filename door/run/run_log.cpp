/*
 * Gathers what is known about the run in one static record and turns it into a single system log
 * line at process exit. DoorRunLogBegin clears that record, so it has to come before
 * DoorRunLogCharset and DoorNoteRunEnd, whose values it would erase. The exit handler reads node,
 * caller and mode from the shared door records only then, so the line shows their final values.
 */
#include "door/run/run_log.h"

#include <cstdlib>

#include "door/platform/clock.h"
#include "door/platform/signals.h"
#include "door/platform/system_log.h"
#include "door/run/door_records.h"

namespace kavro::door {
namespace {

struct RunLogState {
  bool begun = false;
  bool noted = false;
  RunEnd end = RunEnd::kQuit;
  std::string detail;
  platform::Millis start = 0;
  std::string program;  // the name the line goes under
  std::string charset;
};

RunLogState state;

std::string_view EndName(RunEnd end) {
  switch (end) {
    case RunEnd::kQuit: return "quit";
    case RunEnd::kHangUp: return "hang-up";
    case RunEnd::kIdle: return "idle limit";
    case RunEnd::kTime: return "time limit";
    case RunEnd::kError: return "error";
    case RunEnd::kSignal: return "termination signal";
    case RunEnd::kUsage: return "usage screen";
  }
  return "quit";
}

std::string_view RunMode() {
  if (DoorLocal()) return "local";
  return DoorState.CommDisabled ? "stdio" : "socket";
}

extern "C" void WriteRunLogLine() {
  if (!state.begun) return;
  // Cleared before the line is built, so a second pass through the handler writes nothing.
  state.begun = false;
  RunRecord run;
  run.node = DoorDropInfo.Node;
  run.caller = DoorDropInfo.RealName.empty() ? DoorDropInfo.Alias : DoorDropInfo.RealName;
  run.mode = RunMode();
  run.charset = state.charset;
  // A noted end wins over a pending termination signal; with neither, the run counts as a quit.
  run.end = state.noted ? state.end : platform::TerminationRequested() ? RunEnd::kSignal : RunEnd::kQuit;
  run.detail = state.detail;
  // Whole seconds, rounded down: 2999 ms is logged as 2.
  run.seconds = (platform::NowMs() - state.start) / 1000;
  platform::SystemLogLine(state.program,
                          run.end == RunEnd::kError ? platform::LogLevel::kError : platform::LogLevel::kInfo,
                          RunLogLine(run));
}

}  // namespace

std::string RunLogLine(const RunRecord& run) {
  std::string line = "node " + std::to_string(run.node) + ", caller \"" + run.caller + "\", " + run.mode;
  if (!run.charset.empty()) line += ", " + run.charset;
  line += ": " + std::string(EndName(run.end));
  if (!run.detail.empty()) line += " (" + run.detail + ")";
  line += " after " + std::to_string(run.seconds) + " s";
  return line;
}

void DoorRunLogBegin(std::string_view program) {
  // The static's initialiser runs once, so beginning again does not register a second handler.
  [[maybe_unused]] static const bool registered = (std::atexit(WriteRunLogLine), true);
  state = {};
  state.begun = true;
  state.start = platform::NowMs();
  state.program = program;
}

void DoorRunLogCharset(std::string_view note) { state.charset = note; }

void DoorNoteRunEnd(RunEnd end, std::string_view detail) {
  // The first error also outlasts a later error, detail included.
  if (state.noted && state.end == RunEnd::kError) return;
  state.noted = true;
  state.end = end;
  state.detail = detail;
}

void DoorRunLogReset() { state = {}; }

}  // namespace kavro::door
