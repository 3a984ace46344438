#include "door/platform/replace_file.h"

#include "door/platform/file_error.h"
#include "door/platform/file_io.h"

namespace kavro::platform {
namespace {

// Removes the temporary file unless the rename took it.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!path_.empty()) RemoveFile(path_);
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
  return directory + "." + name + "." + std::to_string(ProcessId()) + ".tmp";
}

}  // namespace

void ReplaceFile(const std::string& path, std::string_view contents) {
  TemporaryFile temporary(TemporaryNameFor(path));
  RemoveFile(temporary.path());  // left by a crashed run of the same pid
  int error = 0;
  FileDescriptor file = CreateExclusive(temporary.path(), &error);
  if (!file.is_open()) {
    temporary.Keep();  // nothing was created
    throw FileError("Cannot create", path, error);
  }
  if ((error = WriteAll(file.get(), contents)) != 0) throw FileError("Cannot write", path, error);
  if ((error = SyncToDisk(file.get())) != 0) throw FileError("Cannot write", path, error);
  if ((error = file.Close()) != 0) throw FileError("Cannot close", path, error);
  if ((error = RenameFile(temporary.path(), path)) != 0) throw FileError("Cannot replace", path, error);
  temporary.Keep();
}

}  // namespace kavro::platform
