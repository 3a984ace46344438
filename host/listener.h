#pragma once
// The host's listening socket on the loopback address.

#include "door/platform/file_io.h"

namespace kavro::host {

// Listens on 127.0.0.1:port (0: any free port), close-on-exec; bound_port is
// the port taken. Exits 1 with a message when it cannot.
platform::FileDescriptor Listen(int port, int& bound_port);

}  // namespace kavro::host
