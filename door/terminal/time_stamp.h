#pragma once
// Time as the terminal model counts it: the clock's milliseconds, passed in by
// whoever owns the clock, so the model itself never asks the system the time.

#include <cstdint>

namespace kavro::terminal {

using Millis = std::int64_t;

}  // namespace kavro::terminal
