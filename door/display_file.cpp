// Placeholder: not built yet.
#include "door/display_file.h"

namespace kavro::door {
void DoorDisplayFile(const std::string& file_name) {}
}  // namespace kavro::door
