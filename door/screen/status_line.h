#pragma once
// The sysop's status line on row 25 of the local console.

#include <cstdint>
#include <string_view>

namespace kavro::door {

void DoorFastWrite(std::string_view text, int column, int row, std::uint8_t attr);
void DoorStatusLine();

}  // namespace kavro::door
