#pragma once
// Door input: keys from both keyboards, and the waiting for them, during
// which the once-a-second checks (door/input/tick.h) run.

#include <cstdint>

#include "door/terminal/input_pipeline.h"

namespace kavro::door {

bool DoorKeyPressed();
std::uint8_t DoorReadKey();

// The caller's side of a remote run, on the socket or, in stdio mode, on
// standard input: the input pipeline all it sends goes through (its keys,
// and the answers of its terminal to the door's questions).
terminal::InputPipeline& DoorCallerInput();
// Takes in what the caller has sent by now, whether keys wait or not.
void DoorTakeCallerInput();
// The descriptor to wait on for the caller; -1 when there is none.
int DoorCallerWaitFd();
// The caller has hung up.
bool DoorCallerGone();

// Back to the state of program start (tests).
void DoorInputReset();

}  // namespace kavro::door
