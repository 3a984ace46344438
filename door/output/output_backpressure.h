#pragma once
// Waiting for a caller who cannot take more output yet (a full connection, a
// stalled standard output), without letting that caller hold the node.

namespace kavro::door {

// Blocks until fd can take more bytes; true when it can, false when the bytes
// are to be given up. While it waits, the once-a-second checks run, so the
// time limit, the idle limit and a lost carrier end the door as their
// handlers say, and a termination signal ends it with exit code 0.
//
// On the way out (inside one of those handlers, after DoorEndingRun, or once
// a termination signal has come) nothing is left to give way to: the waits
// share one goodbye's time (2500 ms) in all, none at all after a signal.
bool DoorWaitUntilCallerTakesMore(int fd);

// The run is ending (the exit handler): later waits are on the way out.
void DoorEndingRun();

// Back to the state of program start (tests).
void DoorCallerWaitReset();

}  // namespace kavro::door
