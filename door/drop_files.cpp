// Placeholder: not built yet.
#include "door/drop_files.h"

namespace kavro::door {
void ReadDoor32Sys(const std::string& path) {}
void ReadDoorSys(const std::string& path) {}
void ReadDorinfoDef(const std::string& path) {}
void ReadInfoFile(const std::string& path) {}
}  // namespace kavro::door
