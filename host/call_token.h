#pragma once
// A browser call's token: what the page keeps (in its session storage) and
// shows again to get its call back after a reload or a lost connection.
// Whoever holds it holds the call, so it is never logged.

#include <cstddef>
#include <string>
#include <string_view>

namespace kavro::host {

// 256 bits from the system's generator, as 64 lower-case hex digits.
inline constexpr std::size_t kCallTokenBytes = 32;
inline constexpr std::size_t kCallTokenLength = 2 * kCallTokenBytes;

// A new token from getrandom(2); std::system_error when the system has none.
std::string NewCallToken();

// kCallTokenLength lower-case hex digits: anything else is no token at all.
bool WellFormedCallToken(std::string_view text);

// Whether two tokens are the same, in a time that does not tell how much of
// them is.
bool SameCallToken(std::string_view a, std::string_view b);

}  // namespace kavro::host
