#pragma once
// Door input: keys from both keyboards, the once-a-second checks of carrier,
// idle time and time left, and the default event handlers.

#include <cstdint>

namespace kavro::door {

bool DoorCarrier();
std::int32_t DoorSecondsIdle();
std::int32_t DoorSecondsLeft();
void DoorTick();
bool DoorKeyPressed();
std::uint8_t DoorReadKey();

void DoorCarrierLostDefault();
void DoorIdleTimeoutDefault();
void DoorTimeExpiredDefault();

// Back to the state of program start (tests).
void DoorInputReset();

}  // namespace kavro::door
