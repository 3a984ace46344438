#pragma once
// Start and end of a door run.

#include <string>

namespace kavro::door {

void DoorStartUp(int argc, char* argv[]);
void DoorShutDown();
void DoorCloseComm(bool shutdown);
bool DoorOpenComm();
void DoorExitHandler();

// The running program's file name without its directory.
std::string DoorProgramName();

// Back to the state of program start (tests). The exit handler, registered
// once per process, stays registered.
void DoorStartUpReset();

}  // namespace kavro::door
