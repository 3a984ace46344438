#pragma once
// Letter case of ASCII only (a-z, A-Z): option letters, keys, file names and
// drop-file words. Bytes 0x80-0xFF are code page 437 text and never change,
// whatever the host's locale says.

#include <cstdint>
#include <string>
#include <string_view>

namespace kavro::terminal {

constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr std::uint8_t AsciiUpper(std::uint8_t c) {
  return static_cast<std::uint8_t>(AsciiUpper(static_cast<char>(c)));
}

std::string AsciiUpperCase(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
// An empty part is never found.
bool ContainsNoCaseAscii(std::string_view text, std::string_view part);

}  // namespace kavro::terminal
