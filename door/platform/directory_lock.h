#pragma once
// An exclusive advisory lock (flock) on a directory, shared by every process
// that takes it: one holder at a time, released when the holder's scope ends
// or the holder dies.

#include <functional>
#include <string>

#include "door/platform/file_io.h"

namespace kavro::platform {

class DirectoryLock {
 public:
  // Waits for the lock, calling while_waiting (if set) between tries so the
  // caller's limits can end the wait; a termination signal ends the process
  // (exit 0), as every wait of the door does. A directory that does not exist
  // holds nothing to share, so nothing is locked and the file operations
  // that follow fail on their own. Throws FileError ("Cannot open",
  // "Cannot lock").
  explicit DirectoryLock(const std::string& directory,
                         const std::function<void()>& while_waiting = {});
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  bool held() const { return directory_.is_open(); }

 private:
  // Closing the only descriptor of the open directory releases the lock.
  FileDescriptor directory_;
};

}  // namespace kavro::platform
