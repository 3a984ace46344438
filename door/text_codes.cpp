// Placeholder: not built yet.
#include "door/text_codes.h"

namespace kavro::door {
// Each body returns a value-initialised result whatever its arguments: an empty string from the
// text functions and false from ContainsNoCase, so a caller gets no text and no match.
std::string PipeToAnsi(std::string_view text) { return {}; }
std::string StripBacktickCodes(std::string_view text) { return {}; }
std::string PadLeft(char fill, std::string_view text, int width) { return {}; }
std::string PadRight(char fill, std::string_view text, int width) { return {}; }
std::string PadCenter(std::string_view text, int width) { return {}; }
bool ContainsNoCase(std::string_view text, std::string_view part) { return {}; }
std::string DecodeBase64Text(std::string_view text) { return {}; }
}  // namespace kavro::door
