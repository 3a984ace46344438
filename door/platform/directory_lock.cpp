#include "door/platform/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "door/platform/clock.h"
#include "door/platform/file_error.h"
#include "door/platform/signals.h"

namespace kavro::platform {
namespace {

// Between tries: short against the time a holder keeps the lock (a few
// milliseconds), long enough that a waiting node costs nothing.
constexpr Millis kRetryMs = 20;

}  // namespace

DirectoryLock::DirectoryLock(const std::string& directory,
                             const std::function<void()>& while_waiting) {
  FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.is_open()) {
    const int error = errno;
    if (error == ENOENT) return;
    throw FileError("Cannot open", directory, error);
  }
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error != EWOULDBLOCK && error != EINTR) throw FileError("Cannot lock", directory, error);
    ExitIfTerminationRequested();
    if (while_waiting) while_waiting();
    SleepMs(kRetryMs);
  }
  directory_ = std::move(fd);
}

}  // namespace kavro::platform
