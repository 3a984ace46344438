#pragma once
// Starts one door process for a caller, in the door's directory, with the
// caller's connection handed over the way the mode says.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "door/platform/file_io.h"
#include "host/options.h"

namespace kavro::host {

// The host's ends of a running door's descriptors; closed ones are unused.
struct LaunchedDoor {
  pid_t pid = -1;
  platform::FileDescriptor door_out;        // joined modes: what the door writes (pty master or pipe)
  platform::FileDescriptor door_in;         // joined modes: where the caller's keys go
  platform::FileDescriptor door_err;        // the door's standard error
  platform::FileDescriptor console;         // --console-log: the pty master of the door's standard output
  platform::FileDescriptor unread_console;  // --console-unread: the pty master nobody reads
};

// Marks every descriptor the host was started with beyond the standard
// three close-on-exec: whatever the host's own parent left open is not for
// the doors. (The host's own descriptors are opened close-on-exec.)
void KeepInheritedDescriptorsFromDoors();

// Forks and execs the door with args, handed the caller in mode (socket_fd:
// the connection the door gets in the socket modes); nullopt (errno set)
// when it cannot.
std::optional<LaunchedDoor> LaunchDoor(const Options& opt, Mode mode, int socket_fd, std::vector<std::string> args);

}  // namespace kavro::host
