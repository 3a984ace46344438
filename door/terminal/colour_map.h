#pragma once
// The PC text colours 0-7 (black, blue, green, cyan, red, magenta, brown,
// grey) against the ANSI colour digits (black, red, green, yellow, blue,
// magenta, cyan, white): red and blue, cyan and yellow swap places. The
// table is its own inverse, so it maps either way.

#include <array>
#include <cstdint>

namespace kavro::terminal {

inline constexpr std::array<std::uint8_t, 8> AnsiColorMap = {0, 4, 2, 6, 1, 5, 3, 7};

// The ANSI digit ('0'-'7') of a PC colour; only its low three bits count.
constexpr char AnsiColourDigit(int pc_colour) {
  return static_cast<char>('0' + AnsiColorMap[static_cast<std::size_t>(pc_colour & 0x07)]);
}

// The PC colour of an ANSI colour digit 0-7.
constexpr std::uint8_t PcColour(int ansi_digit) { return AnsiColorMap[static_cast<std::size_t>(ansi_digit & 0x07)]; }

}  // namespace kavro::terminal
