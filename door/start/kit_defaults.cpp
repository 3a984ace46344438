/*
 * Builds the start values of the two shared records; the globals and the reset use the same two
 * functions, so both give the same state.
 */
#include "door/start/kit_defaults.h"

#include "door/screen/status_line.h"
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

// The defaults are in place before main runs.
TDoorDropInfo DoorDropInfo = DefaultDropInfo();
TDoorState DoorState = DefaultDoorState();

// Assigns into the existing objects, so references to them stay valid; handlers installed since
// the start are replaced.
void DoorResetRecords() {
  DoorDropInfo = DefaultDropInfo();
  DoorState = DefaultDoorState();
}

}  // namespace kavro::door
