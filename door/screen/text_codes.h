#pragma once
// Pure text helpers shared by the kit and the game.

#include <string>
#include <string_view>

namespace kavro::door {

std::string PipeToAnsi(std::string_view text);
std::string StripBacktickCodes(std::string_view text);
std::string PadLeft(char fill, std::string_view text, int width);
std::string PadRight(char fill, std::string_view text, int width);
std::string PadCenter(std::string_view text, int width);
bool ContainsNoCase(std::string_view text, std::string_view part);
std::string DecodeBase64Text(std::string_view text);

}  // namespace kavro::door
