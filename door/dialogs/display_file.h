#pragma once

#include <string>

namespace kavro::door {

// Shows a text file through the door output; a file that cannot be read is
// reported on both screens and waits for a key.
void DoorDisplayFile(const std::string& file_name);

}  // namespace kavro::door
