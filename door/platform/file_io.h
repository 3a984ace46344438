#pragma once
// Plain file descriptors for the kit's and the game's own files: one owner
// per descriptor, and calls that retry when a signal interrupts them. Errors
// come back as errno values, so each caller words its own report.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kavro::platform {

// Owns one open descriptor and closes it at the end of its scope.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // Closes now: 0, or the errno of a failed close. A closed descriptor gives 0.
  int Close();

 private:
  int fd_ = -1;
};

// The error of a path that holds something other than a regular file (a
// symbolic link, a FIFO, a device, a socket). errno values are positive.
inline constexpr int kNotRegularFile = -1;
// The error of a write stopped because this process's lock on a shared
// directory is older than its lease (lock_lease.h).
inline constexpr int kLockHeldTooLong = -2;

// The system's text for an errno value, "Not a regular file" or "Lock held
// too long".
std::string FileErrorText(int error);

// What the file layer is about to do, for the hook below.
enum class FileOp {
  kOpen,           // an open by name (also a create)
  kRead,           // one read
  kSync,           // report only: fsync of a file
  kSyncDirectory,  // report only: fsync of a directory, after a rename in it
  kRename,         // path is the target
  kLock,           // one try or wait for a lock on the lock file at path
  kLocked,         // report only: the lock is held now
  kUnlock,         // report only: the lock is about to be released
};

// Called with the path an operation is on before it runs: a result other
// than 0 fails the operation with that errno instead (the report-only ones
// ignore it; a failing fsync is SetSyncFault's). For tests (faults a real
// disk seldom gives, such as ESTALE; the order of fsyncs and renames) and
// the benchmark (counts, hold times). Unset by default; setting an empty one
// removes it. Not for concurrent use.
using FileHook = std::function<int(FileOp op, const std::string& path)>;
void SetFileHook(FileHook hook);
// The hook's verdict on op (0 without a hook).
int FileHookSays(FileOp op, const std::string& path);

// How many times an open or read that fails with ESTALE is tried again from
// a fresh open by name: a distributed filesystem can answer so when another
// machine has just replaced the file by rename.
inline constexpr int kStaleRetries = 8;

// Opens an existing file for reading; a closed descriptor and *error on failure.
FileDescriptor OpenForReading(const std::string& path, int* error);

// Opens an existing regular file for reading without following a symbolic
// link at path and without waiting on a FIFO: anything but a regular file is
// refused with kNotRegularFile (a directory with EISDIR).
FileDescriptor OpenRegularForReading(const std::string& path, int* error);

// Creates a new file for writing that must not exist yet (mode 0666 less the
// umask; a symbolic link at path counts as existing); a closed descriptor and
// *error on failure: EEXIST when something is there.
FileDescriptor CreateExclusive(const std::string& path, int* error);

// A whole file read by name, or why it could not be.
struct FileRead {
  std::string bytes;
  int error = 0;                 // errno, kNotRegularFile, or 0
  const char* failed = nullptr;  // "Cannot open", "Cannot read", "Cannot close"
};

// The first limit bytes of the regular file at path (opened as
// OpenRegularForReading does), all of them with the default. An open or a
// read that fails with ESTALE starts again from a fresh open by name, up to
// kStaleRetries times.
FileRead ReadRegularFile(const std::string& path, std::size_t limit = std::string::npos);

// Up to size bytes: their count, 0 at the end of the file, or -1 with *error.
// An interrupting termination signal ends the process (exit 0) first.
long ReadSome(int fd, char* buffer, std::size_t size, int* error);

// All of bytes, or the errno of the write that failed; 0 when done.
int WriteAll(int fd, std::string_view bytes);

// fsync(2) of fd, made again when a signal interrupts it: 0 or errno. The
// one fsync of the file layer; it tells no hook, so any thread may call it.
int SyncDescriptor(int fd);

// Flushes the file's data to the disk (SyncDescriptor, told to the hook
// first): 0 or errno.
int SyncToDisk(int fd);

// Flushes a directory's entries to the disk (a rename in it is durable
// then): 0 or errno. A filesystem that cannot sync a directory (EINVAL,
// ENOTSUP) keeps its entries its own way: 0.
int SyncDirectory(const std::string& directory);

// For tests, the errors a disk gives at fsync: called after each real fsync
// SyncDescriptor makes, with the path of what it synced; a result other than
// 0 is taken as that fsync's errno, so the caller's own handling of the
// failed call runs (the retry after EINTR included). Called on the thread
// that synced, one call at a time. Unset by default; setting an empty one
// removes it; not to be set while a sync runs.
using SyncFault = std::function<int(const std::string& path)>;
void SetSyncFault(SyncFault fault);

// Something, of any kind, is at path.
bool PathExists(const std::string& path);

// A regular file is at path, a symbolic link followed: what a drop file
// given by name must be.
bool FileExists(const std::string& path);

// A regular file, or a directory, is at path itself (a symbolic link to one
// does not count).
bool IsRegularFile(const std::string& path);
bool IsDirectory(const std::string& path);

// rename(2): 0 or errno.
int RenameFile(const std::string& from, const std::string& to);
// unlink(2), errors ignored: for files that may already be gone.
void RemoveFile(const std::string& path);

// This process's id.
long ProcessId();

}  // namespace kavro::platform
