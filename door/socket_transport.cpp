// Placeholder: not built yet.
#include "door/socket_transport.h"

namespace kavro::door {
void SocketAttach(int handle) {}
bool SocketConnected() { return {}; }
bool SocketInputAvailable() { return {}; }
std::uint8_t SocketReadChar() { return {}; }
std::uint8_t SocketPeekChar() { return {}; }
void SocketWrite(std::string_view text) {}
void SocketWriteRaw(std::string_view text) {}
void SocketSendBytes(const std::uint8_t* bytes, std::size_t length) {}
void SocketPoll() {}
void SocketClose(bool shutdown_first) {}
int SocketWaitFd() { return {}; }
void SocketReset() {}
}  // namespace kavro::door
