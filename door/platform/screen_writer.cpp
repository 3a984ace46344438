/*
 * Repeats partial writes until the whole update is out, asking MayWriteNow before each one so that
 * a termination request can end the loop.
 */
#include "door/platform/screen_writer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "door/platform/writable.h"

namespace kavro::platform::renderer {

bool WriteUpdate(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (!MayWriteNow(fd)) return false;
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      // The second starts afresh at each wait; a poll interrupted by a signal also ends the
      // update.
      if (poll(&p, 1, 1000) > 0) continue;
    }
    return false;  // EPIPE, EIO, a stalled reader: nobody is watching any more
  }
  return true;
}

}  // namespace kavro::platform::renderer
