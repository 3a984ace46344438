#pragma once

#include <cstdint>
#include <string>

namespace kavro::door {

// A one-line editor in a coloured field; returns the edited text.
std::string DoorInputLine(const std::string& default_text, const std::string& allowed, char mask,
                          std::uint8_t field_width, std::uint8_t max_length, std::uint8_t field_attr);

}  // namespace kavro::door
