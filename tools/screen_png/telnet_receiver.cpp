/*
 * Separates screen data from telnet commands one byte at a time. The state lives in the object, so
 * a command cut off at the end of one call is finished by the next.
 */
#include "tools/screen_png/telnet_receiver.h"

#include <cstdint>

namespace kavro::tools::png {
namespace {

constexpr std::uint8_t kIac = 0xFF;
constexpr std::uint8_t kSb = 0xFA;
constexpr std::uint8_t kSe = 0xF0;
constexpr std::uint8_t kWill = 0xFB;
constexpr std::uint8_t kDont = 0xFE;

}  // namespace

std::string TelnetReceiver::Take(std::string_view bytes) {
  std::string data;
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    switch (state_) {
      case State::kData:
        if (b == kIac) state_ = State::kIac;
        else data += c;
        break;
      case State::kIac:
        if (b == kIac) {
          data += c;
          state_ = State::kData;
        } else if (b == kSb) {
          state_ = State::kSub;
        } else if (b >= kWill && b <= kDont) {
          // The range test works because the four codes are consecutive, 0xFB to 0xFE.
          state_ = State::kOption;  // WILL, WONT, DO, DONT take one option byte
        } else {
          state_ = State::kData;  // a two-byte command
        }
        break;
      case State::kOption:
        state_ = State::kData;
        break;
      case State::kSub:
        if (b == kIac) state_ = State::kSubIac;
        break;
      case State::kSubIac:
        // Only IAC SE ends a subnegotiation; after any other pair, a doubled IAC included,
        // skipping goes on.
        state_ = b == kSe ? State::kData : State::kSub;
        break;
    }
  }
  return data;
}

}  // namespace kavro::tools::png
