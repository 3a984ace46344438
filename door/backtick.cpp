// Placeholder: not built yet.
#include "door/backtick.h"

namespace kavro::door {
void DoorWriteBackticks(std::string_view text) {}
}  // namespace kavro::door
