#pragma once
// How long a run that the kit ends leaves its last words on the screen
// before the process exits.

#include "door/platform/clock.h"

namespace kavro::door {

inline constexpr platform::Millis kGoodbyeMs = 2500;

}  // namespace kavro::door
