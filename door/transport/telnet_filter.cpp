#include "door/transport/telnet_filter.h"

#include <span>

namespace kavro::door {
namespace {

constexpr std::uint8_t kSE = 0xF0;
constexpr std::uint8_t kSB = 0xFA;
constexpr std::uint8_t kWILL = 0xFB;
constexpr std::uint8_t kDONT = 0xFE;  // WILL, WONT, DO, DONT are 0xFB-0xFE
constexpr std::uint8_t kIAC = 0xFF;

enum class Action : std::uint8_t { Keep, Drop };

struct Transition {
  std::uint8_t lo;
  std::uint8_t hi;
  Action action;
  TelnetState next;
};

using enum TelnetState;
using enum Action;

// Each state's rows are tried in order; the first whose range holds the byte wins.
constexpr Transition kData[] = {
    {kIAC, kIAC, Drop, Command},
    {0x00, 0xFF, Keep, Data},
};
constexpr Transition kCommand[] = {
    {kIAC, kIAC, Keep, Data},  // escaped 0xFF data byte
    {kWILL, kDONT, Drop, Option},
    {kSB, kSB, Drop, Sub},
    {0x00, 0xFF, Drop, Data},  // every other two-byte command
};
constexpr Transition kOption[] = {
    {0x00, 0xFF, Drop, Data},
};
constexpr Transition kSub[] = {
    {kIAC, kIAC, Drop, SubCommand},
    {0x00, 0xFF, Drop, Sub},
};
// clang-format off
constexpr Transition kSubCommand[] = {
    {kSE, kSE, Drop, Data},
    {0x00, 0xFF, Drop, Sub},  // IAC IAC or a stray command inside the subnegotiation
};
// clang-format on

// Indexed by TelnetState.
constexpr std::span<const Transition> kTable[] = {kData, kCommand, kOption, kSub, kSubCommand};

const Transition& Find(TelnetState state, std::uint8_t byte) {
  for (const Transition& t : kTable[static_cast<int>(state)]) {
    if (byte >= t.lo && byte <= t.hi) return t;
  }
  return kTable[static_cast<int>(state)].back();  // every state ends with a 00-FF row
}

}  // namespace

std::string TelnetFilterFeed(TelnetFilter& filter, std::string_view received) {
  std::string data;
  data.reserve(received.size());
  for (char c : received) {
    const std::uint8_t byte = static_cast<std::uint8_t>(c);
    const Transition& t = Find(filter.state, byte);
    if (t.action == Keep) data.push_back(c);
    filter.state = t.next;
  }
  return data;
}

}  // namespace kavro::door
