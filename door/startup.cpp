// Placeholder: not built yet.
#include "door/startup.h"

namespace kavro::door {
void DoorStartUp(int argc, char* argv[]) {}
void DoorShutDown() {}
void DoorCloseComm(bool shutdown) {}
bool DoorOpenComm() { return {}; }
void DoorExitHandler() {}
void DoorLocalLogin() {}
void DoorShowUsage() {}
std::string DoorProgramName() { return {}; }
}  // namespace kavro::door
