// Placeholder: not built yet.
#include "door/input.h"

namespace kavro::door {
bool DoorCarrier() { return {}; }
std::int32_t DoorSecondsIdle() { return {}; }
std::int32_t DoorSecondsLeft() { return {}; }
void DoorTick() {}
bool DoorKeyPressed() { return {}; }
std::uint8_t DoorReadKey() { return {}; }
void DoorCarrierLostDefault() {}
void DoorIdleTimeoutDefault() {}
void DoorTimeExpiredDefault() {}
void DoorInputReset() {}
}  // namespace kavro::door
