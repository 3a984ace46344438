/*
 * Takes each target through the same steps: a temporary is created and filled, synced, closed,
 * renamed over the target, and the directory synced. A Pending carries one target along that path
 * and owns its temporary until the rename succeeds, so an exception at an earlier step removes the
 * file as the stack unwinds. The batch functions run these steps over a vector of them and give
 * only the file syncs their own threads. Temporaries whose process died before its destructors ran
 * are left to the cleanup at the end.
 */
#include "door/platform/replace_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <system_error>
#include <thread>

#include "door/platform/file_error.h"
#include "door/platform/file_io.h"
#include "door/platform/lock_lease.h"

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
  // Called after the rename: the temporary's name is gone by then, and an empty path makes the
  // destructor do nothing.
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
  // For "/data/a.dat" the result is "/data/.a.dat.", sixteen hex digits and ".tmp"; for "a.dat"
  // there is no directory part.
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return directory + "." + name + "." + RandomTag() + std::string(kTemporarySuffix);
}

// "a.dat" gives ".", "/a.dat" gives "/" and "/data/a.dat" gives "/data".
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// One target's temporary file, written but not yet synced or renamed.
struct Pending {
  explicit Pending(std::string path) : target(std::move(path)) {}
  std::string target;
  TemporaryFile temporary;
  FileDescriptor file;
};

void WriteTemporary(Pending& p, std::string_view contents) {
  GuardLease("Cannot create", p.target);
  int error = 0;
  // Only EEXIST earns another name, up to 16 in all; other errors end the loop at once.
  for (int attempt = 0; attempt < kNameAttempts && !p.file.is_open(); ++attempt) {
    const std::string name = TemporaryNameFor(p.target);
    p.file = CreateExclusive(name, &error);
    // Owned only once the exclusive create has succeeded, so a name that collided, and is someone
    // else's file, is not deleted here.
    if (p.file.is_open())
      p.temporary.Own(name);
    else if (error != EEXIST)
      break;
  }
  if (!p.file.is_open()) throw FileError("Cannot create", p.target, error);
  if ((error = WriteAll(p.file.get(), contents)) != 0) throw FileError("Cannot write", p.target, error);
}

void CloseAndRename(Pending& p) {
  int error = 0;
  // Closed first, so an error that shows only at close stops the rename and the old target stays.
  if ((error = p.file.Close()) != 0) throw FileError("Cannot close", p.target, error);
  // Checked again because the sync since the first check may have taken long.
  GuardLease("Cannot replace", p.target);
  if ((error = RenameFile(p.temporary.path(), p.target)) != 0) throw FileError("Cannot replace", p.target, error);
  p.temporary.Keep();
}

void SyncDirectoryOf(const std::string& path) {
  if (const int error = SyncDirectory(DirectoryOf(path)); error != 0) throw FileError("Cannot replace", path, error);
}

}  // namespace

void ReplaceFile(const std::string& path, std::string_view contents) {
  Pending p(path);
  WriteTemporary(p, contents);
  if (const int error = SyncToDisk(p.file.get()); error != 0) throw FileError("Cannot write", path, error);
  CloseAndRename(p);
  SyncDirectoryOf(path);
}

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;
using PendingFiles = std::vector<std::unique_ptr<Pending>>;

// Every temporary file written, then all fsynced at once.
PendingFiles WriteAndSyncAll(const Files& files) {
  PendingFiles pending;
  for (const auto& [path, contents] : files) {
    // Held by pointer: TemporaryFile can be neither copied nor moved, so a vector of Pending
    // itself could not grow.
    pending.push_back(std::make_unique<Pending>(path));
    WriteTemporary(*pending.back(), contents);
  }
  // The hook hears of every sync here, in order; the disk gets them all at
  // once, so the filesystem can commit them together.
  for (const auto& p : pending) FileHookSays(FileOp::kSync, p->temporary.path());
  std::vector<int> errors(pending.size(), 0);
  {
    // The jthreads join when this block ends, so errors is read only after every sync has
    // finished.
    std::vector<std::jthread> syncs;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      syncs.emplace_back([fd = pending[i]->file.get(), error = &errors[i]] { *error = SyncDescriptor(fd); });
    }
  }
  for (std::size_t i = 0; i < pending.size(); ++i) {
    if (errors[i] != 0) throw FileError("Cannot write", pending[i]->target, errors[i]);
  }
  return pending;
}

// Renamed in order, then each directory fsynced once.
void RenameAndSyncDirectories(std::span<const std::unique_ptr<Pending>> pending) {
  std::set<std::string> directories;
  for (const auto& p : pending) {
    CloseAndRename(*p);
    directories.insert(DirectoryOf(p->target));
  }
  for (const std::string& directory : directories) {
    if (const int error = SyncDirectory(directory); error != 0) throw FileError("Cannot replace", directory, error);
  }
}

}  // namespace

void ReplaceFiles(const Files& files) { RenameAndSyncDirectories(WriteAndSyncAll(files)); }

void ReplaceFilesBehindJournal(const std::pair<std::string, std::string>& journal, const Files& files) {
  Files all{journal};
  all.insert(all.end(), files.begin(), files.end());
  const PendingFiles pending = WriteAndSyncAll(all);
  const std::span<const std::unique_ptr<Pending>> in_order(pending);
  // With two files there are three entries: the first call takes only the journal, whose directory
  // is synced before the second call renames the other two.
  RenameAndSyncDirectories(in_order.first(1));
  RenameAndSyncDirectories(in_order.subspan(1));
}

void RemoveLeftoverTemporaries(const std::string& directory, const std::vector<std::string>& targets) {
  const std::time_t cutoff =
      std::time(nullptr) - std::chrono::duration_cast<std::chrono::seconds>(kAbandonedAfter).count();
  // Makes a directory that cannot be opened an empty loop instead of an exception.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with('.') || !name.ends_with(kTemporarySuffix)) continue;
    for (const std::string& target : targets) {
      const std::string prefix = "." + target + ".";
      // The length test demands at least one character between prefix and suffix: for target
      // "a.dat", ".a.dat.tmp" has 10 characters where more than 11 are needed, so it stays.
      if (name.size() > prefix.size() + kTemporarySuffix.size() && name.starts_with(prefix)) {
        // Younger ones may be another machine's write in flight.
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) == 0 && info.st_mtime < cutoff) RemoveFile(entry.path().string());
        break;
      }
    }
  }
}

}  // namespace kavro::platform
