#include "door/transport/socket_transport.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "door/platform/clock.h"
#include "door/platform/socket.h"
#include "door/terminal/restored_colours.h"
#include "door/terminal/telnet_bytes.h"
#include "door/terminal/utf8_caller_stream.h"
#include "door/transport/telnet_filter.h"

namespace kavro::door {
namespace {

using namespace std::string_view_literals;

constexpr int kInvalidHandle = -1;
constexpr std::size_t kReceiveSize = 1024;
// What one screen update or frame writes goes out in one send when the door
// next waits; a screen larger than this goes out in parts as it is written.
constexpr std::size_t kGatherLimit = std::size_t{32} * 1024;

// The one connection of the process.
struct SocketState {
  int SocketHandle = kInvalidHandle;
  bool SocketAlive = true;  // false for good once the peer has gone
  // Received with the telnet commands taken out: the caller's keys and the
  // answers of its terminal.
  terminal::InputPipeline SocketInput{terminal::KeySet::kCaller};
  TelnetFilter Telnet;
  int FlagsFound = -1;   // the connection's file status flags at attach, given back at close
  bool Utf8 = false;     // -U
  bool Plain = false;    // -P: no telnet on this connection
  std::string Outgoing;  // written, not yet sent past OutgoingSent
  std::size_t OutgoingSent = 0;
  bool Sending = false;               // inside SocketFlush (its wait may run the checks, which write)
  terminal::RestoredColours Colours;  // a CP437 caller's stream
  terminal::utf8::CallerStream Utf8Out;
  // Waits for a caller who cannot take more yet; false gives the rest up.
  // The run sets one that keeps its checks going; alone, it just waits.
  std::function<bool(int)> WaitForCaller;
};

SocketState state;

// The caller has gone: keys they typed ahead are not played.
void LoseCarrier() {
  state.SocketAlive = false;
  state.SocketInput.Clear();
}

bool WaitForRoom(int fd) {
  if (state.WaitForCaller) return state.WaitForCaller(fd);
  while (!platform::WaitWritable(fd, platform::kNothingDueMs)) {
  }
  return true;
}

bool KeyWaiting() {
  state.SocketInput.Expire(platform::NowMs());
  return state.SocketInput.HasKey();
}

// One poll; false when the readability check itself failed. Once the peer
// has gone nothing is received again, so the carrier stays lost.
bool PollOnce() {
  if (!state.SocketAlive) return true;
  using platform::socket::Readiness;
  const Readiness readiness = platform::socket::PollInput(state.SocketHandle);
  if (readiness == Readiness::kFailed) return false;
  if (readiness == Readiness::kPeerClosed) LoseCarrier();
  // Keys not yet taken stay bounded: the rest waits with the connection.
  const std::size_t room = std::min(kReceiveSize, state.SocketInput.Room());
  if (readiness != Readiness::kReadable || room == 0) return true;
  std::array<std::uint8_t, kReceiveSize> buffer{};
  const long n = platform::socket::Receive(state.SocketHandle, buffer.data(), room);
  if (n == platform::socket::kNothingNow) return true;
  if (n <= 0) {
    LoseCarrier();
    return true;
  }
  const std::string_view received(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
  const std::string data = state.Plain ? std::string(received) : TelnetFilterFeed(state.Telnet, received);
  state.SocketInput.Feed(data, platform::NowMs());
  return true;
}

// Waits until a key is waiting; false when none can ever come (no handle,
// peer gone, or a handle that cannot even be checked), so a reader on a dead
// connection returns at once instead of hanging the door.
bool WaitForKey() {
  SocketFlush();
  while (!KeyWaiting()) {
    if (state.SocketHandle == kInvalidHandle || !state.SocketAlive) return false;
    if (!PollOnce()) return false;
    if (KeyWaiting() || !state.SocketAlive) continue;
    platform::Millis wait = 1000;
    if (const auto due = state.SocketInput.Deadline())
      wait = std::clamp<platform::Millis>(*due - platform::NowMs(), 0, wait);
    const int fd = state.SocketHandle;
    platform::WaitReadable(std::span<const int>(&fd, 1), wait);
  }
  return true;
}

}  // namespace

void SocketAttach(int handle) {
  state.SocketHandle = handle;
  state.FlagsFound = platform::socket::StatusFlags(handle);
  platform::socket::SetBlocking(handle);
  if (state.Plain) return;           // the board speaks telnet to the caller, if anyone does
  SocketWriteRaw("\xFF\xFB\x00"sv);  // IAC WILL TRANSMIT-BINARY
  SocketWriteRaw("\xFF\xFB\x01"sv);  // IAC WILL ECHO
  // At once: the client negotiates while the door prepares its first screen.
  SocketFlush();
}

bool SocketConnected() {
  // A hang-up shows at once, however many received keys still wait.
  if (state.SocketAlive && state.SocketHandle != kInvalidHandle &&
      platform::socket::PollInput(state.SocketHandle) == platform::socket::Readiness::kPeerClosed) {
    LoseCarrier();
  }
  return state.SocketAlive;
}

bool SocketInputAvailable() {
  if (!KeyWaiting()) SocketPoll();
  return KeyWaiting();
}

std::uint8_t SocketReadChar() {
  if (!WaitForKey()) return 0;
  return state.SocketInput.PopKey();
}

std::uint8_t SocketPeekChar() {
  if (!WaitForKey()) return 0;
  return state.SocketInput.PeekKey();
}

std::optional<terminal::Key> SocketReadKey() {
  if (!SocketInputAvailable()) return std::nullopt;
  return state.SocketInput.PopDecoded();
}

terminal::InputPipeline& SocketCallerInput() { return state.SocketInput; }

void SocketWrite(std::string_view text) {
  const std::string sent = state.Utf8 ? state.Utf8Out.Translate(text) : state.Colours.Pass(text);
  const std::string escaped = state.Plain ? sent : terminal::DoubleIac(sent);
  SocketSendBytes(reinterpret_cast<const std::uint8_t*>(escaped.data()), escaped.size());
}

void SocketWriteRaw(std::string_view text) {
  SocketSendBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void SocketSendBytes(const std::uint8_t* bytes, std::size_t length) {
  if (state.SocketHandle == kInvalidHandle) return;
  state.Outgoing.append(reinterpret_cast<const char*>(bytes), length);
  if (state.Outgoing.size() >= kGatherLimit) SocketFlush();
}

void SocketFlush() {
  // A flush from the checks that run while this one waits for the caller:
  // what they wrote is behind the rest, and goes out with it.
  if (state.Sending) return;
  state.Sending = true;
  while (state.OutgoingSent < state.Outgoing.size() && state.SocketHandle != kInvalidHandle) {
    const long n =
        platform::socket::SendNow(state.SocketHandle, std::string_view(state.Outgoing).substr(state.OutgoingSent));
    if (n < 0) break;  // the peer has gone; the input side notices
    state.OutgoingSent += static_cast<std::size_t>(n);
    if (n == 0 && !WaitForRoom(state.SocketHandle)) break;
  }
  state.Outgoing.clear();
  state.OutgoingSent = 0;
  state.Sending = false;
}

void SocketPoll() {
  PollOnce();
  state.SocketInput.Expire(platform::NowMs());
}

void SocketClose(bool shutdown_first) {
  if (state.SocketHandle == kInvalidHandle) return;
  // The process may be ending inside a send that waits for the caller:
  // whatever is still gathered gets the way-out wait's chance to go.
  state.Sending = false;
  SocketFlush();
  // The board goes on with the connection as it handed it over.
  platform::socket::SetStatusFlags(state.SocketHandle, state.FlagsFound);
  if (shutdown_first) platform::socket::Shutdown(state.SocketHandle);
  platform::socket::Close(state.SocketHandle);
  state.SocketHandle = kInvalidHandle;
}

void SocketUseUtf8() {
  if (!state.Utf8) state.Utf8Out = terminal::utf8::CallerStream(state.Colours.Follower());
  state.Utf8 = true;
  state.SocketInput.UseUtf8();
}

void SocketUsePlainStream() { state.Plain = true; }

int SocketWaitFd() { return state.SocketAlive ? state.SocketHandle : kInvalidHandle; }

void SocketSetWaitForCaller(std::function<bool(int)> wait) { state.WaitForCaller = std::move(wait); }

void SocketReset() { state = {}; }

}  // namespace kavro::door
