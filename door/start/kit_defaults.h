#pragma once
// The kit's initialisation: the shared records as a run starts them, with
// the default event handlers installed.

#include "door/run/door_records.h"

namespace kavro::door {

TDoorDropInfo DefaultDropInfo();
TDoorState DefaultDoorState();

// Puts both records back to the kit's defaults (tests).
void DoorResetRecords();

}  // namespace kavro::door
