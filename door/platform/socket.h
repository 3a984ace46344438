#pragma once
// Thin POSIX socket calls on one already connected descriptor.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavro::platform::socket {

// The descriptor is open (whatever it is).
bool IsOpen(int fd);
// Clears O_NONBLOCK.
void SetBlocking(int fd);
// poll with zero timeout: 1 readable (or hung up), 0 nothing, -1 the check failed.
int PollReadable(int fd);
// recv; returns the count, 0 for an orderly close, -1 for failure.
long Receive(int fd, std::uint8_t* buffer, std::size_t size);
// Sends every byte (MSG_NOSIGNAL; write(2) when fd is not a socket). Errors
// are swallowed: a dead connection is noticed on the input side. After a
// termination signal it never blocks, so a stalled caller cannot stop the exit.
void SendAll(int fd, std::string_view bytes);
void Shutdown(int fd);
void Close(int fd);

}  // namespace kavro::platform::socket
