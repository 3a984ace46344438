#pragma once
// Door input: keys from both keyboards, and the waiting for them, during
// which the once-a-second checks (door/input/tick.h) run.

#include <cstdint>

namespace kavro::door {

bool DoorKeyPressed();
std::uint8_t DoorReadKey();

// Back to the state of program start (tests).
void DoorInputReset();

}  // namespace kavro::door
