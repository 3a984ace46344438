// Placeholder: not built yet.
#include "door/local_ansi.h"

namespace kavro::door {
void LocalAnsiWrite(std::string_view text) {}
void LocalAnsiCommand(char final_char) {}
std::uint8_t LocalAttr() { return {}; }
void LocalAnsiReset() {}
}  // namespace kavro::door
