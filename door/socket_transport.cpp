#include "door/socket_transport.h"

#include <array>
#include <span>
#include <string>
#include <utility>

#include "door/platform/clock.h"
#include "door/platform/socket.h"
#include "door/telnet_filter.h"

namespace kavro::door {
namespace {

using namespace std::string_view_literals;

constexpr int kInvalidHandle = -1;
constexpr std::size_t kReceiveSize = 1024;

int SocketHandle = kInvalidHandle;
bool SocketAlive = true;
std::string SocketInput;
TelnetFilter Telnet;

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out.append(to);
  }
  out.append(text, pos);
  text = std::move(out);
}

// Every line end a terminal may send becomes one CR; the order matters
// (CR LF first, so that it is not read as CR plus a lone LF).
void NormaliseLineEnds(std::string& text) {
  ReplaceAll(text, "\r\n", "\r");
  ReplaceAll(text, "\r\0"sv, "\r");
  ReplaceAll(text, "\n", "\r");
}

// One poll; false when the readability check itself failed. Once the peer
// has gone nothing is received again, so the carrier stays lost.
bool PollOnce() {
  if (!SocketAlive) return true;
  const int readable = platform::socket::PollReadable(SocketHandle);
  if (readable < 0) return false;
  if (readable == 0) return true;
  std::array<std::uint8_t, kReceiveSize> buffer{};
  const long n = platform::socket::Receive(SocketHandle, buffer.data(), buffer.size());
  if (n <= 0) {
    SocketAlive = false;
    return true;
  }
  // Each receive is normalised by itself: a CR ending one and an LF starting
  // the next stay two line ends.
  std::string data = TelnetFilterFeed(
      Telnet, std::string_view(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n)));
  NormaliseLineEnds(data);
  SocketInput += data;
  return true;
}

// Waits until a byte is buffered; false when none can ever come (no handle,
// peer gone, or a handle that cannot even be checked), so a reader on a dead
// connection returns at once instead of hanging the door.
bool WaitForInput() {
  while (SocketInput.empty()) {
    if (SocketHandle == kInvalidHandle || !SocketAlive) return false;
    if (!PollOnce()) return false;
    if (!SocketInput.empty() || !SocketAlive) continue;
    const int fd = SocketHandle;
    platform::WaitReadable(std::span<const int>(&fd, 1), 1000);
  }
  return true;
}

}  // namespace

void SocketAttach(int handle) {
  SocketHandle = handle;
  platform::socket::SetBlocking(handle);
  SocketWriteRaw("\xFF\xFB\x00"sv);  // IAC WILL TRANSMIT-BINARY
  SocketWriteRaw("\xFF\xFB\x01"sv);  // IAC WILL ECHO
}

bool SocketConnected() { return SocketAlive; }

bool SocketInputAvailable() {
  if (SocketInput.empty()) SocketPoll();
  return !SocketInput.empty();
}

std::uint8_t SocketReadChar() {
  if (!WaitForInput()) return 0;
  const auto byte = static_cast<std::uint8_t>(SocketInput.front());
  SocketInput.erase(0, 1);
  return byte;
}

std::uint8_t SocketPeekChar() {
  if (!WaitForInput()) return 0;
  return static_cast<std::uint8_t>(SocketInput.front());
}

void SocketWrite(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    escaped.push_back(c);
    if (static_cast<std::uint8_t>(c) == 0xFF) escaped.push_back(c);
  }
  SocketSendBytes(reinterpret_cast<const std::uint8_t*>(escaped.data()), escaped.size());
}

void SocketWriteRaw(std::string_view text) {
  SocketSendBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void SocketSendBytes(const std::uint8_t* bytes, std::size_t length) {
  if (length == 0 || SocketHandle == kInvalidHandle) return;
  platform::socket::SendAll(SocketHandle,
                            std::string_view(reinterpret_cast<const char*>(bytes), length));
}

void SocketPoll() { PollOnce(); }

void SocketClose(bool shutdown_first) {
  if (SocketHandle == kInvalidHandle) return;
  if (shutdown_first) platform::socket::Shutdown(SocketHandle);
  platform::socket::Close(SocketHandle);
  SocketHandle = kInvalidHandle;
}

int SocketWaitFd() { return SocketAlive ? SocketHandle : kInvalidHandle; }

void SocketReset() {
  SocketHandle = kInvalidHandle;
  SocketAlive = true;
  SocketInput.clear();
  Telnet = {};
}

}  // namespace kavro::door
