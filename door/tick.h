#pragma once
// The door's once-a-second checks: carrier, idle time and time left, with the
// event hooks they fire and the status line they redraw.

#include <cstdint>
#include <optional>

#include "door/platform/clock.h"

namespace kavro::door {

bool DoorCarrier();
std::int32_t DoorSecondsIdle();
std::int32_t DoorSecondsLeft();
// Does its work at most once per whole second, and only once checks are active.
void DoorTick();

// A DoorTick is running: its hooks (the end handlers among them) are what
// is happening now.
bool DoorTickInProgress();

// When the next DoorTick will do its work; nullopt while the checks are off.
std::optional<platform::Millis> NextTickAt();

// The local console's notice of a lost carrier, then OnCarrierLost if set.
void ReportCarrierLost();

}  // namespace kavro::door
