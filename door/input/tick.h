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
// Does its work once checks are active, at the moments NextTickAt names.
void DoorTick();

// A DoorTick is running: its hooks (the end handlers among them) are what
// is happening now.
bool DoorTickInProgress();

// When the next DoorTick will do its work: the next whole second at which a
// limit, a warning that is set, or a hook that fires every second is due;
// a minute ahead at most. nullopt while the checks are off.
std::optional<platform::Millis> NextTickAt();

// The kit's own status line, while it is the status-line hook of a remote
// run: drawn again if what it shows changed (cheap when nothing did), so a
// change shows without a tick every second.
void DoorRedrawStatusLine();

// The local console's notice of a lost carrier, then OnCarrierLost if set.
void ReportCarrierLost();

}  // namespace kavro::door
