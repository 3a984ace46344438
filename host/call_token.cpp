/*
 * Makes tokens from random bytes written as hex, checks the form of a text that claims to be one,
 * and compares two without stopping at the first difference.
 */
#include "host/call_token.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace kavro::host {

std::string NewCallToken() {
  std::array<std::uint8_t, kCallTokenBytes> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    // The call may return fewer bytes than asked for, so each pass requests only those still
    // missing.
    const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(kCallTokenLength);
  for (const std::uint8_t byte : bytes) {
    // The high half goes first: A7 becomes "a7".
    token += kHex[byte >> 4];
    token += kHex[byte & 0x0F];
  }
  return token;
}

bool WellFormedCallToken(std::string_view text) {
  if (text.size() != kCallTokenLength) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool SameCallToken(std::string_view a, std::string_view b) {
  // Two empty texts do not match, so an absent token cannot equal another absent one.
  if (a.size() != b.size() || a.empty()) return false;
  unsigned difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned>(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
  }
  return difference == 0;
}

}  // namespace kavro::host
