#include "game/score_files.h"

#include <cerrno>
#include <cstdint>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "game/file_error.h"

namespace kavro::game {
namespace {

constexpr std::size_t kRecordCap = 64;
constexpr char kTerminator = static_cast<char>(0xFA);
constexpr char kPastEnd = static_cast<char>(0x1A);

// Closes a descriptor at scope end unless released.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the close's own result.
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Removes the temporary file unless the rename took it.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

std::string TemporaryNameFor(const std::string& path) {
  // Beside the target, so the rename stays within one file system; hidden and
  // unique per process, so two nodes never share one.
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return directory + "." + name + "." + std::to_string(::getpid()) + ".tmp";
}

void WriteAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw FileError("Cannot write", path, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

ScoresLock::ScoresLock(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return;
    throw FileError("Cannot open", directory, errno);
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd);
    throw FileError("Cannot lock", directory, error);
  }
  fd_ = fd;
}

ScoresLock::~ScoresLock() {
  // Closing the only descriptor of the open directory releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::string ReadSlotRecord(const std::string& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) throw FileError("Cannot open", path, errno);
  std::string record;
  char buffer[kRecordCap];
  bool at_end = false;
  while (record.size() < kRecordCap && !at_end) {
    const ssize_t got = ::read(file.get(), buffer, kRecordCap - record.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileError("Cannot read", path, errno);
    }
    if (got == 0) {
      at_end = true;
      break;
    }
    const std::string_view chunk(buffer, static_cast<std::size_t>(got));
    const std::size_t stop = chunk.find(kTerminator);
    record.append(chunk.substr(0, stop));
    if (stop != std::string_view::npos) break;
  }
  if (at_end) record.resize(kRecordCap, kPastEnd);
  if (file.Close() != 0) throw FileError("Cannot close", path, errno);
  return record;
}

void ReplaceFile(const std::string& path, const std::string& contents) {
  TemporaryFile temporary(TemporaryNameFor(path));
  ::unlink(temporary.path().c_str());  // left by a crashed run of the same pid
  FileDescriptor file(
      ::open(temporary.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (file.get() < 0) {
    const int error = errno;
    temporary.Keep();  // nothing was created
    throw FileError("Cannot create", path, error);
  }
  WriteAll(file.get(), contents, path);
  if (::fsync(file.get()) != 0) throw FileError("Cannot write", path, errno);
  if (file.Close() != 0) throw FileError("Cannot close", path, errno);
  if (::rename(temporary.path().c_str(), path.c_str()) != 0) {
    throw FileError("Cannot replace", path, errno);
  }
  temporary.Keep();
}

}  // namespace kavro::game
