#pragma once
// The run's line in the system log: written once, at exit, whatever ended
// the run, with the node, the caller, how it ended and how long it lasted.

#include <cstdint>
#include <string>
#include <string_view>

namespace kavro::door {

enum class RunEnd {
  kQuit,    // the game returned or the caller quit from the menu
  kHangUp,  // the carrier was lost
  kIdle,    // the idle limit
  kTime,    // the caller's time ran out
  kError,   // an error the door reported (its text goes with it)
  kSignal,  // a termination signal
  kUsage,   // nothing to run: the usage screen
};

struct RunRecord {
  std::int32_t node = 0;
  std::string caller;   // as the drop file or login gave it
  std::string mode;     // "local", "socket", "stdio"
  std::string charset;  // what a remote caller's terminal got and how the door knows; empty for local
  RunEnd end = RunEnd::kQuit;
  std::string detail;  // the error's text
  std::int64_t seconds = 0;
};

// "node 3, caller "Test User", socket, UTF-8: hang-up after 125 s"; an
// error adds its text: "...: error (FileError: ...) after 2 s".
std::string RunLogLine(const RunRecord& run);

// Starts the run's clock and has its line written at exit, under the
// program's name.
void DoorRunLogBegin(std::string_view program);
// What the caller's terminal got and how the door knows ("UTF-8", "CP437 (-C)").
void DoorRunLogCharset(std::string_view note);
// How the run is ending. An error, once noted, stays: a hang-up or a limit
// while its report waits for a key does not hide it.
void DoorNoteRunEnd(RunEnd end, std::string_view detail = {});

// Back to program start, nothing written (tests).
void DoorRunLogReset();

}  // namespace kavro::door
