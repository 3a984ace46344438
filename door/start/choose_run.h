#pragma once
// What kind of run the command line asks for, and putting it in place: the
// caller record filled, the screens pointed at the right terminal.

#include <cstdint>

#include "door/start/start_options.h"

namespace kavro::door {

enum class RunKind : std::uint8_t {
  kLocal,     // no -?, -D, -S or -W: the sysop at the console
  kWFlag,     // -W: handle 1, comm type 3
  kSocket,    // -S with a node of 1 or more
  kUsage,     // none of the above and no drop file
  kDropFile,  // the drop file says
};

// In stdio mode and in a local run a BBS started with a drop file, the
// caller is on standard input and output: the screen is drawn there, in
// UTF-8 with -U, whose keys then come in as UTF-8.
void PutCallerOnStdio(const StartOptions& options);

// Pure; the order of the checks is the order of the enumerators.
RunKind DecideRunKind(const StartOptions& options);

// Fills DoorDropInfo for the run and points the renderer at its terminal.
// Ends the process (exit code 0) for the usage screen and for a drop file
// that is missing or of no known name; runs OnLocalLogin for a local run.
void ApplyRunKind(RunKind kind, const StartOptions& options);

}  // namespace kavro::door
