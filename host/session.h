#pragma once
// One caller's call: the connection, the door started for it, and the bytes
// between the two, from the caller's arrival to the door's end.

#include <cstddef>
#include <fstream>
#include <optional>

#include "door/platform/file_io.h"
#include "host/door_launcher.h"
#include "host/options.h"
#include "host/telnet.h"

namespace kavro::host {

struct Node {
  int number = 0;
  int caller_number = 0;
  // The caller's TCP connection (host side). A BBS keeps its own handle of
  // the connection while the door runs, and ends the call itself once the
  // door has returned.
  platform::FileDescriptor caller;
  LaunchedDoor door;
  std::ofstream console_log;
  CallerKeys keys;
  std::size_t stderr_bytes = 0;
  int caller_flags = 0;  // the connection's file status flags at the door's start
};

// Greets the caller, writes its node's files and starts its door; logs the
// start. nullopt (errno set) when the door cannot be started.
std::optional<Node> StartNode(const Options& opt, int number, int caller_number, platform::FileDescriptor caller);

// The caller sent something (joined modes): its keys go to the door. A
// caller who has hung up is logged, and the door sees its input end.
void TakeCallerInput(const Options& opt, Node& node);

// What the door wrote: to the caller (joined modes, telnet-escaped) or to the
// console log. False once that side has ended.
bool TakeDoorOutput(Node& node, platform::FileDescriptor& from);

// The door's standard error is counted, as nothing should arrive there.
void TakeStderr(Node& node);

// The door has ended: what it wrote last reaches its destination before the
// caller is let go.
void DrainAfterExit(Node& node);

void LogExit(const Node& node, int status);

// Back at the board: the last words to a caller still connected.
void SayGoodbye(const Node& node);

}  // namespace kavro::host
