#pragma once
// The main menu: a title screen with two growing tiles, and the information
// screens it leads to (credits, help, the score bulletins).

#include <string_view>

namespace kavro::game {

inline constexpr std::string_view MenuLine =
    "\x1b[0;31m[\x1b[1;33mP\x1b[0;31m]\x1b[1;37mlay  "
    "\x1b[0;31m[\x1b[1;33mC\x1b[0;31m]\x1b[1;37mredits  "
    "\x1b[0;31m[\x1b[1;33mS\x1b[0;31m]\x1b[1;37mcores  "
    "\x1b[0;31m[\x1b[1;33mH\x1b[0;31m]\x1b[1;37melp  "
    "\x1b[0;31m[\x1b[1;33mQ\x1b[0;31m]\x1b[1;37muit\x1b[0m";

// Returns when the caller chooses to play; the quit choice ends the program.
void MainMenu();

}  // namespace kavro::game
