#pragma once
// Backtick codes: colours, pauses, a cleared screen, a MORE prompt and a
// spinner, read by DoorWrite while DoorState.BacktickCodes is on.

#include <string_view>

namespace kavro::door {

// Carries out a text holding backtick codes; plain pieces go out through
// nested DoorWrite calls.
void DoorWriteBackticks(std::string_view text);

}  // namespace kavro::door
