/*
 * Holds the two shared records, filled with defaults during static initialisation and again on
 * reset.
 */
#include "door/records.h"

#include "door/output/status_line.h"
#include "door/start/goodbye.h"
#include "door/start/start_screens.h"

namespace kavro::door {

TDoorDropInfo DefaultDropInfo() { return {}; }

TDoorState DefaultDoorState() {
  TDoorState state;
  state.OnCarrierLost = DoorCarrierLostDefault;
  state.OnLocalLogin = DoorLocalLogin;
  state.OnStatusLine = DoorStatusLine;
  state.OnIdleTimeout = DoorIdleTimeoutDefault;
  state.OnTimeExpired = DoorTimeExpiredDefault;
  state.OnUsage = DoorShowUsage;
  return state;
}

// Kit initialisation: the defaults are in place before main runs.
TDoorDropInfo DoorDropInfo = DefaultDropInfo();
TDoorState DoorState = DefaultDoorState();

bool DoorLocal() { return DoorDropInfo.CommType == 0; }

// Not the opposite of DoorLocal: with CommType 2 and CommDisabled set, both are false.
bool DoorSocketInUse() { return !DoorLocal() && !DoorState.CommDisabled; }

// Replaces the records whole, so hooks and settings installed since start-up are lost too.
void DoorResetRecords() {
  DoorDropInfo = DefaultDropInfo();
  DoorState = DefaultDoorState();
}

}  // namespace kavro::door
