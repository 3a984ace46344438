/*
 * Overwrites unsafe bytes in a copy of the name, leaving its length unchanged.
 */
#include "door/start/safe_name.h"

namespace kavro::door {

std::string SafeCallerName(std::string_view name) {
  std::string safe(name);
  for (char& c : safe) {
    // Unsigned, because with a signed char every byte from 0x80 up would be negative and so count
    // as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte == 0xFA) c = kNamePlaceholder;
  }
  return safe;
}

}  // namespace kavro::door
