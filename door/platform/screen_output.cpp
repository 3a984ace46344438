/*
 * The constructor settles once how the descriptor can be written without waiting, and WriteSome
 * follows that choice on each call. It makes at most one successful write, so a count below the
 * size asked leaves the rest for the caller to offer again.
 */
#include "door/platform/screen_output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace kavro::platform::renderer {

ScreenOutput::ScreenOutput(int fd) : fd_(fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return;  // the first write reports what is wrong
  if (S_ISSOCK(st.st_mode)) {
    kind_ = Kind::kSocket;
    return;
  }
  const int flags = fcntl(fd, F_GETFL);
  // A descriptor that is already non-blocking, or is neither pipe nor character device, keeps
  // kNonBlocking and is written directly.
  if (!(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) || (flags >= 0 && (flags & O_NONBLOCK))) return;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  twin_ = FileDescriptor(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (twin_.is_open()) {
    fd_ = twin_.get();
  } else {
    kind_ = Kind::kPollFirst;  // no twin: never more at once than poll promises room for
  }
}

long ScreenOutput::WriteSome(std::string_view bytes) {
  if (bytes.empty()) return 0;
  for (;;) {
    ssize_t n = -1;
    switch (kind_) {
      case Kind::kNonBlocking: n = write(fd_, bytes.data(), bytes.size()); break;
      case Kind::kSocket: n = send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL); break;
      case Kind::kPollFirst: {
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, 0) <= 0) return 0;
        // Room is promised only for PIPE_BUF bytes: with 4096 on Linux, a 10000-byte update
        // returns at most 4096 here.
        n = write(fd_, bytes.data(), std::min<std::size_t>(bytes.size(), PIPE_BUF));
        break;
      }
    }
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

}  // namespace kavro::platform::renderer
