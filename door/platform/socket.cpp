#include "door/platform/socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "door/platform/signals.h"
#include "door/platform/writable.h"

namespace kavro::platform::socket {

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

void SetBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

int PollReadable(int fd) {
  if (fd < 0) return -1;
  pollfd p{fd, POLLIN, 0};
  const int n = poll(&p, 1, 0);
  if (n < 0) return -1;
  if (n == 0) return 0;
  // POLLNVAL: the descriptor is not open, so the check itself failed.
  if ((p.revents & POLLNVAL) != 0) return -1;
  // A hang-up or error counts as readable so that the next recv reports it.
  return (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0 ? 1 : 0;
}

long Receive(int fd, std::uint8_t* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = recv(fd, buffer, size, 0);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
    ExitIfTerminationRequested();
  }
}

void SendAll(int fd, std::string_view bytes) {
  bool use_write = false;  // the BBS may hand us a pipe or a pty instead of a socket
  while (!bytes.empty()) {
    // On the way out, what does not fit at once is dropped.
    if (!MayWriteNow(fd)) return;
    const int flags = MSG_NOSIGNAL | (TerminationRequested() ? MSG_DONTWAIT : 0);
    const ssize_t n = use_write ? write(fd, bytes.data(), bytes.size())
                                : send(fd, bytes.data(), bytes.size(), flags);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) {
      ExitIfTerminationRequested();  // returns only when already on the way out
      continue;
    }
    if (n < 0 && errno == ENOTSOCK && !use_write) {
      use_write = true;
      continue;
    }
    return;  // the peer has gone; the input side notices
  }
}

void Shutdown(int fd) { shutdown(fd, SHUT_RDWR); }

void Close(int fd) { close(fd); }

}  // namespace kavro::platform::socket
