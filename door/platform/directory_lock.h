#pragma once
// An exclusive lock on a directory shared by every process that takes it, on
// this machine or on another one mounting the same directory: a write lock
// on a lock file in that directory, one holder at a time, released when the
// holder's scope ends or the holder dies.
//
// The lock is an open-file-description lock (F_OFD_SETLKW), which network
// and distributed filesystems carry between their clients; a kernel that
// refuses those gets a classic fcntl lock, which they carry too. A directory
// descriptor cannot be locked across machines (FUSE and NFS clients keep
// flock on a directory to one kernel), hence the file.

#include <functional>
#include <string>

#include "door/platform/file_io.h"

namespace kavro::platform {

class DirectoryLock {
 public:
  // One wait of the caller's while another process holds the lock: blocks
  // until ready_fd is readable (the lock is ours then) or the caller has
  // something to do, does it, and returns. It may end the process or throw;
  // the wait is then given up and nothing is held.
  using Wait = std::function<void(int ready_fd)>;

  // Takes the lock on lock_name in directory (created when missing with
  // mode 0666 less the umask; opened without following a link; never read,
  // written or removed), waiting as long as it takes: the waiter has the
  // lock the moment it is free. Without wait, it blocks on ready_fd alone;
  // a termination signal ends the process (exit 0), as every wait of the
  // door does.
  //
  // Nothing is held, and no error raised, where nothing can change: the
  // directory does not exist, or the lock file is missing and cannot be
  // made there (a directory this user may not write, a read-only
  // filesystem); the file operations that follow then fail on their own if
  // they write. A lock file that is a link, FIFO, directory or other special
  // file, or that cannot be opened, and a filesystem that refuses the lock,
  // throw FileError naming the lock file ("Cannot open", "Cannot lock").
  DirectoryLock(const std::string& directory, const std::string& lock_name, const Wait& wait = {});
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  bool held() const { return file_.is_open(); }

 private:
  // Closing the only descriptor of the open lock file releases the lock.
  FileDescriptor file_;
  std::string path_;
};

}  // namespace kavro::platform
