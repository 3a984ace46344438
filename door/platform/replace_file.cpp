#include "door/platform/replace_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "door/platform/file_error.h"
#include "door/platform/file_io.h"

namespace kavro::platform {
namespace {

constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr int kNameAttempts = 16;

// Removes the temporary file unless the rename took it.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile() {
    if (!path_.empty()) RemoveFile(path_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }
  void Own(std::string path) { path_ = std::move(path); }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

std::string RandomTag() {
  static std::random_device entropy;
  const std::uint64_t value = (std::uint64_t{entropy()} << 32) ^ entropy();
  char tag[17];
  std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(value));
  return tag;
}

// Beside the target, so the rename stays within one file system, and hidden.
std::string TemporaryNameFor(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return directory + "." + name + "." + RandomTag() + std::string(kTemporarySuffix);
}

}  // namespace

void ReplaceFile(const std::string& path, std::string_view contents) {
  TemporaryFile temporary;
  FileDescriptor file;
  int error = 0;
  for (int attempt = 0; attempt < kNameAttempts && !file.is_open(); ++attempt) {
    const std::string name = TemporaryNameFor(path);
    file = CreateExclusive(name, &error);
    if (file.is_open()) temporary.Own(name);
    else if (error != EEXIST) break;
  }
  if (!file.is_open()) throw FileError("Cannot create", path, error);
  if ((error = WriteAll(file.get(), contents)) != 0) throw FileError("Cannot write", path, error);
  if ((error = SyncToDisk(file.get())) != 0) throw FileError("Cannot write", path, error);
  if ((error = file.Close()) != 0) throw FileError("Cannot close", path, error);
  if ((error = RenameFile(temporary.path(), path)) != 0) throw FileError("Cannot replace", path, error);
  temporary.Keep();
}

void RemoveLeftoverTemporaries(const std::string& directory, const std::vector<std::string>& targets) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with('.') || !name.ends_with(kTemporarySuffix)) continue;
    for (const std::string& target : targets) {
      const std::string prefix = "." + target + ".";
      if (name.size() > prefix.size() + kTemporarySuffix.size() && name.starts_with(prefix)) {
        RemoveFile(entry.path().string());
        break;
      }
    }
  }
}

}  // namespace kavro::platform
