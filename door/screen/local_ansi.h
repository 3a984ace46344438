#pragma once
// The local ANSI screen: interprets the caller's byte stream onto the local
// console. Parser state is kept between calls, so a sequence may be split
// across writes.

#include <cstdint>
#include <string_view>

namespace kavro::door {

void LocalAnsiWrite(std::string_view text);
void LocalAnsiCommand(char final_char);

// The local console's current attribute.
std::uint8_t LocalAttr();

// Parser back to Plain, saved cursor (1, 1), saved attribute 7 (tests).
void LocalAnsiReset();

}  // namespace kavro::door
