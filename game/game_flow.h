#pragma once
// The whole visit of one caller: menu, games, end screens, recording, lists.

#include <string>
#include <string_view>

namespace kavro::game {

inline constexpr std::string_view kStatusBanner = "    KAVRO v1.01";

// RealName without its trailing spaces and control characters.
std::string CallerName();

// Returns when the caller has finished.
void GameMain();

}  // namespace kavro::game
