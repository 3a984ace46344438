#include "door/platform/writable_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kavro::platform {

int DirectoryWriteError(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  // access() asks as the real user, which is the user a door runs as.
  if (access(path.c_str(), W_OK | X_OK) != 0) return errno;
  return 0;
}

}  // namespace kavro::platform
