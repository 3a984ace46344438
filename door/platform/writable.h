#pragma once
// Whether a write to a descriptor may go ahead. Shared by every path that
// writes to a reader who may have stopped reading: the caller's socket and
// the terminal on standard output.

namespace kavro::platform {

// True unless a termination signal has come and fd cannot take a byte at
// once: on the way out, a reader who stopped reading must not hold the door
// (the exit handlers still write to it).
bool MayWriteNow(int fd);

}  // namespace kavro::platform
