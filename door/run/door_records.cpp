/*
 * Works out the caller's connection from the shared records, afresh on each call.
 */
#include "door/run/door_records.h"

namespace kavro::door {

bool DoorLocal() { return DoorDropInfo.CommType == 0; }

bool DoorSocketInUse() { return !DoorLocal() && !DoorState.CommDisabled; }

}  // namespace kavro::door
