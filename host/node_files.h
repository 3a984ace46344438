#pragma once
// What the host writes for each caller before the door starts: the node's
// directory under <door dir>/nodes/ and the drop file in it, as a board does.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/options.h"

namespace kavro::host {

// The caller's name for the drop file: --name with %n the node and %c the
// caller's number (1 for the first caller served).
std::string CallerName(const Options& opt, int node, int caller);

// How this caller reaches the door: the mode (a browser's door always gets
// a socket), the door's socket descriptor in the socket modes, -U, -P (a
// socket without telnet), and the caller's name when the caller brought one.
struct Handover {
  Mode mode = Mode::kDoor32;
  int socket_fd = -1;
  bool utf8 = false;
  bool plain = false;
  std::string name;  // empty: --name's
};

// How the door is started for one caller: its drop file and its arguments.
struct DoorCall {
  std::filesystem::path node_dir;
  std::filesystem::path drop;
  std::vector<std::string> args;
};

// Makes the node directory and writes the drop file; nullopt and *error
// (what could not be written, and why) when either fails.
std::optional<DoorCall> PrepareNode(const Options& opt, const Handover& handover, int node, int caller_number,
                                    std::string* error);

}  // namespace kavro::host
