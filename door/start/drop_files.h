#pragma once
// Readers of the four drop-file formats into DoorDropInfo.

#include <string>

namespace kavro::door {

void ReadDoor32Sys(const std::string& path);
void ReadDoorSys(const std::string& path);
void ReadDorinfoDef(const std::string& path);
void ReadInfoFile(const std::string& path);

}  // namespace kavro::door
