#include "door/platform/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "door/platform/file_error.h"

namespace kavro::platform {

DirectoryLock::DirectoryLock(const std::string& directory) {
  FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.is_open()) {
    const int error = errno;
    if (error == ENOENT) return;
    throw FileError("Cannot open", directory, error);
  }
  while (::flock(fd.get(), LOCK_EX) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    throw FileError("Cannot lock", directory, error);
  }
  directory_ = std::move(fd);
}

}  // namespace kavro::platform
