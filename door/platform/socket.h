#pragma once
// Thin POSIX socket calls on one already connected descriptor. None of them
// waits: the door decides how long it waits for the caller.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavro::platform::socket {

// The descriptor is open (whatever it is).
bool IsOpen(int fd);
// The descriptor is a socket with a peer: the only kind that can carry a caller.
bool IsConnectedSocket(int fd);

// The file status flags (O_NONBLOCK among them) of the open connection, which
// the board shares with the door; -1 when they cannot be read.
int StatusFlags(int fd);
void SetStatusFlags(int fd, int flags);
// Clears O_NONBLOCK.
void SetBlocking(int fd);

enum class Readiness : std::uint8_t {
  kFailed,  // the check itself failed (no such descriptor)
  kNothing,
  kReadable,    // bytes, an error or the end: the next Receive says which
  kPeerClosed,  // the caller has closed its side; what it sent before is moot
};
// poll with zero timeout.
Readiness PollInput(int fd);

// recv that never waits: the count; 0 for an orderly close; kNothingNow when
// nothing is there after all (another holder of the connection read it);
// -1 for failure. What it took is acknowledged at once (AcknowledgeNow).
inline constexpr long kNothingNow = -2;
long Receive(int fd, std::uint8_t* buffer, std::size_t size);

// A TCP connection acknowledges what has come at once, not with the door's
// answer: a caller whose key comes in pieces (ESC, then "[D") with Nagle on
// sends the rest only once the first piece is acknowledged, and the door
// answers only a whole key, so a delayed acknowledgement (40 ms at the
// least) held every such key that long. Anything but TCP: nothing happens.
void AcknowledgeNow(int fd);

// send that never waits (and never raises SIGPIPE): the count taken; 0 when
// the connection cannot take more now (full, or a send time-out); -1 when it
// has failed.
long SendNow(int fd, std::string_view bytes);

void Shutdown(int fd);
void Close(int fd);

}  // namespace kavro::platform::socket
