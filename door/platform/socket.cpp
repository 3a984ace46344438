/*
 * Wraps the descriptor calls for a caller's connection so that polling, receiving and sending
 * return at once. Interrupted calls are repeated here, and a call that would have to wait comes
 * back as an ordinary result, apart from real errors. No state is kept between calls beyond what
 * the kernel holds for the descriptor.
 */
#include "door/platform/socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kavro::platform::socket {
namespace {

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

bool IsConnectedSocket(int fd) {
  if (fd < 0) return false;
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return false;
  sockaddr_storage peer{};
  socklen_t peer_length = sizeof peer;
  return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0;
}

int StatusFlags(int fd) { return fcntl(fd, F_GETFL); }

// Negative flags, as StatusFlags returns on failure, change nothing.
void SetStatusFlags(int fd, int flags) {
  if (flags >= 0 && fcntl(fd, F_GETFL) != flags) fcntl(fd, F_SETFL, flags);
}

void SetBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

Readiness PollInput(int fd) {
  if (fd < 0) return Readiness::kFailed;
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  int n;
  do {
    n = poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Readiness::kFailed;
  if (n == 0) return Readiness::kNothing;
  if ((p.revents & POLLNVAL) != 0) return Readiness::kFailed;
  // Seen before the bytes still queued: a caller who hung up with keys typed
  // ahead has gone now, not once they are used up.
  if ((p.revents & (POLLRDHUP | POLLHUP)) != 0) return Readiness::kPeerClosed;
  // POLLERR counts as readable, so the next Receive meets the error itself.
  return (p.revents & (POLLIN | POLLERR)) != 0 ? Readiness::kReadable : Readiness::kNothing;
}

void AcknowledgeNow(int fd) {
  // Not TCP (a socket pair, a pipe): refused, and nothing is lost.
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

long Receive(int fd, std::uint8_t* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = recv(fd, buffer, size, MSG_DONTWAIT);
    // Quick acknowledgement does not last on a TCP socket, so it is asked for again after each
    // read.
    if (n > 0) AcknowledgeNow(fd);
    if (n >= 0) return static_cast<long>(n);
    if (WouldBlock(errno)) return kNothingNow;
    if (errno != EINTR) return -1;
  }
}

// May send only part: the count tells the caller where to go on.
long SendNow(int fd, std::string_view bytes) {
  for (;;) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<long>(n);
    if (WouldBlock(errno)) return 0;
    if (errno != EINTR) return -1;
  }
}

// Ends the connection for every holder of the socket, while close only gives up this descriptor.
void Shutdown(int fd) { shutdown(fd, SHUT_RDWR); }

void Close(int fd) { close(fd); }

}  // namespace kavro::platform::socket
