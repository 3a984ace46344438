// Placeholder: not built yet.
#include "door/line_input.h"

namespace kavro::door {
std::string DoorInputLine(const std::string& default_text, const std::string& allowed, char mask, std::uint8_t field_width, std::uint8_t max_length, std::uint8_t field_attr) { return {}; }
}  // namespace kavro::door
