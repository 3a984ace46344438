#pragma once
// Removes telnet commands from the bytes a caller's terminal sends, so that
// its answers to our option announcements never arrive as keys.

#include <cstdint>
#include <string>
#include <string_view>

namespace kavro::door {

enum class TelnetState : std::uint8_t {
  Data,        // plain bytes
  Command,     // after IAC
  Option,      // after IAC WILL/WONT/DO/DONT: the option byte follows
  Sub,         // inside IAC SB ... IAC SE
  SubCommand,  // after IAC inside a subnegotiation
};

// Lives as long as the connection: a command cut off at the end of one
// receive is finished by the next.
struct TelnetFilter {
  TelnetState state = TelnetState::Data;
};

// The data bytes of received (IAC IAC gives one 0xFF); commands are dropped.
std::string TelnetFilterFeed(TelnetFilter& filter, std::string_view received);

}  // namespace kavro::door
