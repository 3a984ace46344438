#pragma once
// Bytes on a telnet stream: 0xFF (IAC) starts a command there, so a data
// byte 0xFF travels as two.

#include <string>
#include <string_view>

namespace kavro::terminal {

inline constexpr char kIac = '\xFF';

// data as a telnet stream carries it: each 0xFF doubled.
std::string DoubleIac(std::string_view data);

}  // namespace kavro::terminal
