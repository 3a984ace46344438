#pragma once
// Process signals. SIGPIPE is ignored (a caller who hangs up must never kill
// the door mid-send); SIGTERM, SIGHUP and SIGINT only raise a flag and wake
// the waits through a self-pipe, so the run ends on the main path through
// exit(0), with every exit handler run and the terminal put back.

namespace kavro::platform {

// Idempotent; the kit calls it before anything else touches a descriptor.
void InstallSignalHandlers();

// Has every other signal whose default ends or stops the process put the
// sysop's terminal back first (and raw mode again after a stop). Called once
// there is a terminal to put back: a run on a socket with no terminal keeps
// the defaults and starts without some hundred system calls. Idempotent.
void GuardTerminalsAgainstSignals();

// Read end of the self-pipe: readable once a termination signal has arrived.
// -1 before InstallSignalHandlers.
int TerminationFd();

bool TerminationRequested();

// exit(0) when a termination signal has arrived; otherwise nothing.
void ExitIfTerminationRequested();

// The process is ending (its exit handlers run): a termination signal that
// comes now must not call exit again from inside them.
void NoteProcessEnding();

}  // namespace kavro::platform
