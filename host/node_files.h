#pragma once
// What the host writes for each caller before the door starts: the node's
// directory under <door dir>/nodes/ and the drop file in it, as a board does.

#include <filesystem>
#include <string>
#include <vector>

#include "host/options.h"

namespace kavro::host {

// The caller's name for the drop file: --name with %n the node and %c the
// caller's number (1 for the first caller served).
std::string CallerName(const Options& opt, int node, int caller);

// <door dir>/nodes/<node>, created if missing.
std::filesystem::path MakeNodeDirectory(const Options& opt, int node);

// The node's drop file as the options ask; its path. comm_type and handle
// are DOOR32.SYS's first two lines.
std::filesystem::path WriteDropFile(const Options& opt, const std::filesystem::path& node_dir, int comm_type,
                                    int handle, const std::string& name, int node);

}  // namespace kavro::host

namespace kavro::host {

// How the door is started for one caller: its drop file and its arguments.
struct DoorCall {
  std::filesystem::path node_dir;
  std::filesystem::path drop;
  std::vector<std::string> args;
};

// Makes the node directory, writes the drop file for the mode (naming the
// caller's socket, caller_fd, where the door inherits it) and the door's
// arguments.
DoorCall PrepareNode(const Options& opt, int node, int caller_number, int caller_fd);

}  // namespace kavro::host
