// Placeholder: not built yet.
#include "door/status_line.h"

namespace kavro::door {
void DoorFastWrite(std::string_view text, int column, int row, std::uint8_t attr) {}
void DoorStatusLine() {}
}  // namespace kavro::door
