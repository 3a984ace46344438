#pragma once
// File names that ignore letter case, as the game's files were named on a
// system that never told "hof.ans" from "HOF.ANS".

#include <string>

namespace kavro::game {

// The name of the entry of the current directory that matches name ignoring
// ASCII letter case (the exact name first); name itself when none does.
std::string FindFileNoCase(const std::string& name);

}  // namespace kavro::game
