// Placeholder: not built yet.
#include "door/platform/socket.h"

namespace kavro::platform::socket {
void SetBlocking(int fd) {}
int PollReadable(int fd) { return {}; }
long Receive(int fd, std::uint8_t* buffer, std::size_t size) { return {}; }
void SendAll(int fd, std::string_view bytes) {}
void Shutdown(int fd) {}
void Close(int fd) {}
}  // namespace kavro::platform::socket
