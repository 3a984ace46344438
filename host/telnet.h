#pragma once
// The telnet side of a caller's connection, where the host itself speaks
// telnet for a door joined to its standard input and output.

#include <string>
#include <string_view>

#include "door/terminal/line_ends.h"
#include "door/transport/telnet_filter.h"

namespace kavro::host {

// What a BBS tells the caller's telnet client at login: we echo and there is
// no go-ahead, which is what takes a client out of its line-by-line mode (the
// door itself only announces binary and echo). When the host does the telnet
// for the door, it also asks for binary both ways, as CP437 needs all 8 bits.
std::string LoginNegotiation(bool host_speaks_telnet);

// The caller's keys for a door on standard input: telnet commands removed,
// and each line end one CR, as a terminal's Enter is, unless the line ends
// are to go through as sent. Lives as long as the connection, so that a
// command or a CR LF cut in two by the network is whole again.
class CallerKeys {
 public:
  std::string Filter(std::string_view received, bool fold_line_ends);
  // Line ends alone, for a caller who does not speak telnet (a browser).
  std::string Fold(std::string_view received);

 private:
  door::TelnetFilter telnet_;
  terminal::LineEndFolder line_ends_;
};

}  // namespace kavro::host
