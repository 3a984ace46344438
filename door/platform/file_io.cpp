/*
 * Wraps the POSIX calls for opening, reading, writing, syncing and renaming files, and turns
 * failures into errno values or the kit's own negative codes. Opens by name share one retrying
 * helper, except the directory open made for a sync. Two process-wide slots can step in: the file
 * hook, asked before an operation runs and kept without a lock, and the sync fault, asked after an
 * fsync and guarded by a mutex. ReadRegularFile builds on the regular-file open, ReadSome and
 * Close, and starts over when the file goes stale under it.
 */
#include "door/platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "door/platform/signals.h"

namespace kavro::platform {
namespace {

// A function-local static is built on first use, so a call made during another file's static
// initialisation still finds a constructed hook.
FileHook& Hook() {
  static FileHook hook;
  return hook;
}

struct FaultSeam {
  std::mutex mutex;
  SyncFault sync;
};

FaultSeam& Faults() {
  static FaultSeam seam;
  return seam;
}

// The path an open descriptor is on, for the hook and the sync fault alone.
std::string PathOf(int fd) {
  // readlink writes no terminating zero, so the string is built from the returned length; a failed
  // lookup gives an empty path.
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// EINTR is retried without limit, ESTALE only kStaleRetries times: with 8, the ninth stale answer
// is returned. *error is written only on failure.
int OpenRetrying(const std::string& path, int flags, int* error) {
  int fd = -1;
  int stale = 0;
  for (;;) {
    if (const int refused = FileHookSays(FileOp::kOpen, path); refused != 0) {
      fd = -1;
      // Put into errno so that a refusal from the hook takes the same retry path as a real failed
      // open.
      errno = refused;
    } else {
      fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    }
    if (fd >= 0 || (errno != EINTR && (errno != ESTALE || ++stale > kStaleRetries))) break;
  }
  if (fd < 0 && error != nullptr) *error = errno;
  return fd;
}

}  // namespace

void SetFileHook(FileHook hook) { Hook() = std::move(hook); }

int FileHookSays(FileOp op, const std::string& path) {
  const FileHook& hook = Hook();
  return hook ? hook(op, path) : 0;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

// Closes the descriptor held so far, dropping any close error; without the self check, a self-move
// would close the descriptor and lose it.
FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

int FileDescriptor::Close() {
  if (fd_ < 0) return 0;
  const int fd = fd_;
  // Cleared before the close, so the destructor cannot close the same number again after another
  // open has reused it.
  fd_ = -1;
  // Linux has released the descriptor even when close reports EINTR.
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

std::string FileErrorText(int error) {
  // The kit's own codes are negative and unknown to strerror, so they are answered first.
  if (error == kNotRegularFile) return "Not a regular file";
  if (error == kLockHeldTooLong) return "Lock held too long (another machine may have it now)";
  return std::strerror(error);
}

FileDescriptor OpenForReading(const std::string& path, int* error) {
  return FileDescriptor(OpenRetrying(path, O_RDONLY, error));
}

FileDescriptor OpenRegularForReading(const std::string& path, int* error) {
  int open_error = 0;
  FileDescriptor file(OpenRetrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, &open_error));
  if (!file.is_open()) {
    // O_NOFOLLOW answers a symbolic link with ELOOP.
    if (error != nullptr) *error = open_error == ELOOP ? kNotRegularFile : open_error;
    return file;
  }
  // Checked on the open descriptor, not the path, so the answer holds for the very file that will
  // be read even if the name is replaced meanwhile.
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    if (error != nullptr) *error = errno;
    return FileDescriptor();
  }
  if (!S_ISREG(info.st_mode)) {
    if (error != nullptr) *error = S_ISDIR(info.st_mode) ? EISDIR : kNotRegularFile;
    return FileDescriptor();
  }
  return file;
}

FileDescriptor CreateExclusive(const std::string& path, int* error) {
  return FileDescriptor(OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, error));
}

FileRead ReadRegularFile(const std::string& path, std::size_t limit) {
  FileRead result;
  for (int stale = 0;; ++stale) {
    // Each pass starts empty, so bytes from a stale file never mix with those of its replacement.
    result = FileRead();
    FileDescriptor file = OpenRegularForReading(path, &result.error);
    if (!file.is_open()) {
      result.failed = "Cannot open";
      return result;
    }
    char buffer[4096];
    while (result.bytes.size() < limit) {
      // With a limit of 5000, the first read asks for 4096 bytes and, if that is filled, the next
      // for 904.
      const std::size_t want = std::min(sizeof buffer, limit - result.bytes.size());
      const long got = ReadSome(file.get(), buffer, want, &result.error);
      if (got < 0) {
        result.failed = "Cannot read";
        break;
      }
      if (got == 0) break;
      result.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    // Skipped after a failed read, which keeps the read's error; the destructor closes the file
    // then.
    if (result.failed == nullptr && (result.error = file.Close()) != 0) result.failed = "Cannot close";
    if (result.error != ESTALE || stale >= kStaleRetries) return result;
  }
}

long ReadSome(int fd, char* buffer, std::size_t size, int* error) {
  for (;;) {
    // Tested first to spare the readlink in PathOf when no hook is set.
    if (Hook()) {
      if (const int refused = FileHookSays(FileOp::kRead, PathOf(fd)); refused != 0) {
        if (error != nullptr) *error = refused;
        return -1;
      }
    }
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) {
      if (error != nullptr) *error = errno;
      return -1;
    }
    ExitIfTerminationRequested();
  }
}

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

void SetSyncFault(SyncFault fault) {
  const std::scoped_lock lock(Faults().mutex);
  Faults().sync = std::move(fault);
}

int SyncDescriptor(int fd) {
  for (;;) {
    int error = ::fsync(fd) == 0 ? 0 : errno;
    {
      // Serialised: ReplaceFiles syncs on several threads at once.
      const std::scoped_lock lock(Faults().mutex);
      // The fault runs with the mutex held, so it must not call SetSyncFault or sync a file
      // itself. An injected EINTR makes the loop fsync again.
      if (Faults().sync) {
        if (const int injected = Faults().sync(PathOf(fd)); injected != 0) error = injected;
      }
    }
    if (error != EINTR) return error;
  }
}

int SyncToDisk(int fd) {
  if (Hook()) FileHookSays(FileOp::kSync, PathOf(fd));
  return SyncDescriptor(fd);
}

int SyncDirectory(const std::string& directory) {
  FileHookSays(FileOp::kSyncDirectory, directory);
  const FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.is_open()) return errno;
  const int error = SyncDescriptor(dir.get());
  return error == EINVAL || error == ENOTSUP ? 0 : error;
}

// stat follows links, so a dangling symbolic link counts as nothing there.
bool PathExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int RenameFile(const std::string& from, const std::string& to) {
  if (const int refused = FileHookSays(FileOp::kRename, to); refused != 0) return refused;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

long ProcessId() { return static_cast<long>(::getpid()); }

}  // namespace kavro::platform
