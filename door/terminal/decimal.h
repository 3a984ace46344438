#pragma once
// Decimal numbers as the kit reads them from command lines, drop files and
// escape sequences, and the clamp that keeps derived values in 32 bits.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kavro::terminal {

// The whole text as one signed 32-bit decimal: an optional "+" or "-", then
// one or more digits, nothing before or after. Anything else, and any value
// outside the 32-bit range, is nullopt.
std::optional<std::int32_t> ParseDecimal(std::string_view text);

// The nearest 32-bit value: a minutes-to-seconds product or a 1-based index
// made 0-based must not wrap.
std::int32_t ClampToInt32(std::int64_t value);

}  // namespace kavro::terminal
