#pragma once
// Plain file descriptors for the kit's and the game's own files: one owner
// per descriptor, and calls that retry when a signal interrupts them. Errors
// come back as errno values, so each caller words its own report.

#include <cstddef>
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

// The system's text for an errno value, or "Not a regular file".
std::string FileErrorText(int error);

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

// Up to size bytes: their count, 0 at the end of the file, or -1 with *error.
// An interrupting termination signal ends the process (exit 0) first.
long ReadSome(int fd, char* buffer, std::size_t size, int* error);

// All of bytes, or the errno of the write that failed; 0 when done.
int WriteAll(int fd, std::string_view bytes);

// Flushes the file's data to the disk: 0 or errno.
int SyncToDisk(int fd);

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
