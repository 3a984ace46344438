#pragma once
// Start and end of a door run.

#include <string>

namespace kavro::door {

void DoorStartUp(int argc, char* argv[]);
void DoorShutDown();
void DoorCloseComm(bool shutdown);
bool DoorOpenComm();
void DoorExitHandler();
void DoorLocalLogin();
void DoorShowUsage();

// The running program's file name without its directory.
std::string DoorProgramName();

}  // namespace kavro::door
