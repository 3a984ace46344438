#pragma once
// Caller names as they enter the kit (drop files, the local login). A name is
// shown to the caller, to every later caller who views a list it went into,
// on the sysop's status line, and stored in the slot files; so a byte that a
// terminal would act on (C0 controls, DEL) or that ends a slot record (0xFA)
// must never pass. Pipe codes stay: boards colour handles with them.

#include <string>
#include <string_view>

namespace kavro::door {

// What each unsafe byte becomes: a space, so a name keeps its length and a
// control byte at the end is trimmed with the other trailing blanks.
inline constexpr char kNamePlaceholder = ' ';

// name with every byte below 0x20, 0x7F and 0xFA replaced by kNamePlaceholder.
std::string SafeCallerName(std::string_view name);

}  // namespace kavro::door
