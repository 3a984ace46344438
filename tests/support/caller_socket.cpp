/*
 * Puts the door's transport on one end of a socketpair and the test on the other, so what the door
 * sends can be read back as bytes. The constructor attaches the door's end first, since the
 * greeting it then checks comes from that attachment. Transport and drop-file record are global,
 * so the destructor resets them for the next test.
 */
#include "tests/support/caller_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "door/output/output.h"
#include "door/run/door_records.h"
#include "door/transport/socket_transport.h"
#include "tests/support/child_process.h"

namespace kavro::test {

namespace {

// IAC WILL BINARY, IAC WILL ECHO.
using namespace std::string_view_literals;
// The sv suffix keeps all six bytes; a plain C string would end at the zero after two.
constexpr std::string_view kAnnouncement = "\xFF\xFB\x00\xFF\xFB\x01"sv;

}  // namespace

CallerSocket::CallerSocket() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair failed");
  door_end_ = fds[0];
  caller_end_ = fds[1];
  door::SocketReset();
  door::SocketAttach(door_end_);
  door::DoorDropInfo.CommType = 2;
  door::DoorDropInfo.CommHandle = door_end_;
  const std::string greeting = Received();
  if (greeting != std::string(kAnnouncement)) {
    throw std::runtime_error("unexpected announcement from the door");
  }
}

CallerSocket::~CallerSocket() {
  door::SocketClose(false);
  door::SocketReset();
  door::DoorDropInfo.CommType = 0;
  CloseIfOpen(caller_end_);
}

std::string ReceiveWaiting(int socket) {
  // The door sends what it gathered when it next waits; a test that reads
  // the caller's side stands for that moment.
  door::DoorFlush();
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // End of stream, nothing waiting and errors all end here, so an empty result does not tell
    // them apart.
    return out;
  }
}

std::string CallerSocket::Received() { return ReceiveWaiting(caller_end_); }

void CallerSocket::Send(std::string_view bytes) {
  if (send(caller_end_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("send to the door failed");
  }
}

// The descriptor becomes -1, so the destructor skips it and a later Send throws.
void CallerSocket::HangUp() { CloseIfOpen(caller_end_); }

}  // namespace kavro::test
