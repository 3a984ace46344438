/*
 * Parsing gathers the digits into a 64-bit magnitude and applies the sign last, while clamping
 * saturates a 64-bit value at the nearer 32-bit bound, so neither wraps.
 */
#include "door/terminal/decimal.h"

#include <limits>

namespace kavro::terminal {

std::optional<std::int32_t> ParseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Catches a lone sign as well as empty text; "+-5" gets past here and fails on its second sign
  // in the loop.
  if (text.empty()) return std::nullopt;
  // One past the largest magnitude, so -2147483648 still fits.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    // Tested after every digit, so the magnitude never grows past about ten times kLimit and a
    // digit string of any length cannot overflow 64 bits.
    if (magnitude > kLimit) return std::nullopt;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::int32_t ClampToInt32(std::int64_t value) {
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value < lo ? lo : value > hi ? hi : value);
}

}  // namespace kavro::terminal
