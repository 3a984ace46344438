// The file layer under the score files: whole-file replacement and the
// descriptor that owns an open file.

#include "door/platform/replace_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "door/platform/file_error.h"
#include "door/platform/file_io.h"
#include "tests/support/temp_dir.h"

namespace kavro::platform {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int EntriesIn(const fs::path& dir) {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(ReplaceFile, NewContentWholeWithTheUmasksModeAndNoTemporaryLeft) {
  test::TempDir dir;
  const std::string target = (dir / "SCORES.ANS").string();
  std::ofstream(target) << "old content that is longer than the new";
  const mode_t old_mask = ::umask(027);
  const std::string bytes("new\r\n\xfa\0end", 10);
  ReplaceFile(target, bytes);
  ::umask(old_mask);
  EXPECT_EQ(Bytes(target), bytes);
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(EntriesIn(dir.path()), 1) << "the temporary file was renamed, not left beside";
}

TEST(ReplaceFile, MissingDirectoryIsAFileErrorNamingTheTarget) {
  test::TempDir dir;
  const std::string target = (dir / "SCORES" / "HOF.001").string();
  try {
    ReplaceFile(target, "x");
    FAIL() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot create " + target + ": No such file or directory");
    EXPECT_EQ(error.path(), target);
  }
  EXPECT_EQ(EntriesIn(dir.path()), 0);
}

// What the file layer did, in order: the operation and the file's name
// (a synced temporary file shows as ".<target>.<random>.tmp").
struct Event {
  FileOp op;
  std::string name;
};

class RecordedOps {
 public:
  RecordedOps() {
    SetFileHook([this](FileOp op, const std::string& path) {
      if (op == FileOp::kSync || op == FileOp::kRename || op == FileOp::kSyncDirectory) {
        events_.push_back({op, op == FileOp::kSyncDirectory ? path : fs::path(path).filename().string()});
      }
      return 0;
    });
  }
  ~RecordedOps() { SetFileHook({}); }
  RecordedOps(const RecordedOps&) = delete;
  RecordedOps& operator=(const RecordedOps&) = delete;
  const std::vector<Event>& events() const { return events_; }

 private:
  std::vector<Event> events_;
};

// Index of the first event from `from` on that matches; npos when none does.
std::size_t Find(const std::vector<Event>& events, FileOp op, const std::string& name_start, std::size_t from = 0) {
  for (std::size_t i = from; i < events.size(); ++i) {
    if (events[i].op == op && events[i].name.starts_with(name_start)) return i;
  }
  return std::string::npos;
}

// Each target's bytes reach the disk before its new name does, and the
// directory after every rename in it: a crash of the machine at any moment
// leaves each file old or new, and none goes back once the call returned.
TEST(ReplaceFile, BytesAreSyncedBeforeTheRenameAndTheDirectoryAfterIt) {
  test::TempDir dir;
  {
    const RecordedOps ops;
    ReplaceFile((dir / "SCORES.ANS").string(), "bulletin");
    const std::size_t sync = Find(ops.events(), FileOp::kSync, ".SCORES.ANS.");
    const std::size_t rename = Find(ops.events(), FileOp::kRename, "SCORES.ANS");
    const std::size_t directory = Find(ops.events(), FileOp::kSyncDirectory, dir.path().string());
    ASSERT_NE(rename, std::string::npos);
    EXPECT_LT(sync, rename) << "the bytes were not synced before the rename";
    EXPECT_NE(directory, std::string::npos) << "the directory was not synced";
    EXPECT_GT(directory, rename);
  }
  {
    const RecordedOps ops;
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* name : {"A.001", "A.002", "A.003"}) files.emplace_back((dir / name).string(), name);
    ReplaceFiles(files);
    std::size_t last_rename = 0;
    for (const char* name : {"A.001", "A.002", "A.003"}) {
      SCOPED_TRACE(name);
      const std::size_t sync = Find(ops.events(), FileOp::kSync, "." + std::string(name) + ".");
      const std::size_t rename = Find(ops.events(), FileOp::kRename, name);
      ASSERT_NE(rename, std::string::npos);
      EXPECT_LT(sync, Find(ops.events(), FileOp::kRename, "A.0")) << "synced after a rename";
      EXPECT_GE(rename, last_rename) << "renamed out of order";
      last_rename = rename;
      EXPECT_EQ(Bytes((dir / name).string()), name);
    }
    EXPECT_NE(Find(ops.events(), FileOp::kSyncDirectory, dir.path().string(), last_rename), std::string::npos)
        << "the directory was not synced after the last rename";
  }
  {
    // Behind a journal: every file's bytes synced before anything is
    // renamed, the journal durable before the first file's rename.
    const RecordedOps ops;
    ReplaceFilesBehindJournal({(dir / "J").string(), "journal"},
                              {{(dir / "A.001").string(), "B1"}, {(dir / "A.002").string(), "B2"}});
    const std::size_t journal = Find(ops.events(), FileOp::kRename, "J");
    const std::size_t journal_durable = Find(ops.events(), FileOp::kSyncDirectory, dir.path().string(), journal);
    const std::size_t first_file = Find(ops.events(), FileOp::kRename, "A.0");
    ASSERT_NE(first_file, std::string::npos);
    for (const char* name : {".J.", ".A.001.", ".A.002."}) EXPECT_LT(Find(ops.events(), FileOp::kSync, name), journal);
    EXPECT_LT(journal_durable, first_file) << "a file changed before the journal was on the disk";
    EXPECT_NE(
        Find(ops.events(), FileOp::kSyncDirectory, dir.path().string(), Find(ops.events(), FileOp::kRename, "A.002")),
        std::string::npos);
    EXPECT_EQ(Bytes((dir / "J").string()), "journal");
    EXPECT_EQ(Bytes((dir / "A.002").string()), "B2");
  }
  EXPECT_EQ(EntriesIn(dir.path()), 5);
}

// A fault at the fsyncs of one kind (a directory's, or a file's), for one
// scope: the first `times` of them fail with `error` after the real call.
class SyncFaults {
 public:
  SyncFaults(bool directory, int error, int times = 1 << 30, std::string name_start = "") {
    SetSyncFault([=, this](const std::string& path) {
      if (IsDirectory(path) != directory || !fs::path(path).filename().string().starts_with(name_start)) return 0;
      return ++calls_ <= times ? error : 0;
    });
  }
  ~SyncFaults() { SetSyncFault({}); }
  SyncFaults(const SyncFaults&) = delete;
  SyncFaults& operator=(const SyncFaults&) = delete;
  // The fsyncs of that kind made so far.
  int calls() const { return calls_; }

 private:
  int calls_ = 0;
};

// What the disk says at fsync is what the caller hears: a file that did not
// reach the disk is not put in place; a rename whose directory did not is
// reported; a filesystem that cannot sync a directory is no failure; a sync
// a signal cut short is made again.
TEST(ReplaceFile, FsyncErrorsOfTheFileAndItsDirectory) {
  struct SyncCase {
    const char* name;
    bool directory;
    int error;
    int times;
    const char* thrown;  // before ": <the error's text>"; nullptr: none
    bool replaced;
    // clang-format off
  } cases[] = {
      {"file EIO",             false, EIO,     1 << 30, "Cannot write",   false},
      {"file EINVAL",          false, EINVAL,  1 << 30, "Cannot write",   false},
      {"file EINTR once",      false, EINTR,   1,       nullptr,          true},
      {"directory EIO",        true,  EIO,     1 << 30, "Cannot replace", true},
      {"directory EINVAL",     true,  EINVAL,  1 << 30, nullptr,          true},
      {"directory ENOTSUP",    true,  ENOTSUP, 1 << 30, nullptr,          true},
      {"directory EINTR once", true,  EINTR,   1,       nullptr,          true},
  };
  // clang-format on
  for (const SyncCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string target = (dir / "SCORES.ANS").string();
    std::ofstream(target) << "old";
    const SyncFaults faults(c.directory, c.error, c.times);
    std::string thrown;
    try {
      ReplaceFile(target, "new");
    } catch (const FileError& error) {
      thrown = error.what();
    }
    EXPECT_EQ(thrown, c.thrown ? std::string(c.thrown) + " " + target + ": " + FileErrorText(c.error) : "");
    EXPECT_EQ(Bytes(target), c.replaced ? "new" : "old");
    EXPECT_EQ(EntriesIn(dir.path()), 1) << "a temporary file was left";
    EXPECT_GE(faults.calls(), c.error == EINTR ? 2 : 1) << "fsyncs made";
  }
}

// A failed sync of any file is the write's failure: nothing is renamed,
// nothing is left.
TEST(ReplaceFile, FailedSyncLeavesEveryTargetAsItWas) {
  test::TempDir dir;
  std::ofstream(dir / "A.001") << "old 1";
  std::ofstream(dir / "A.002") << "old 2";
  std::vector<std::pair<std::string, std::string>> files{{(dir / "A.001").string(), "new 1"},
                                                         {(dir / "A.002").string(), "new 2"}};
  {
    const SyncFaults faults(false, EIO, 1 << 30, ".A.002.");
    try {
      ReplaceFiles(files);
      ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
      EXPECT_EQ(std::string(error.what()), "Cannot write " + files[1].first + ": Input/output error");
    }
    // Behind a journal, the journal is not put in place either.
    EXPECT_THROW(ReplaceFilesBehindJournal({(dir / "J").string(), "journal"}, files), FileError);
    EXPECT_EQ(faults.calls(), 2);
  }
  EXPECT_EQ(Bytes((dir / "A.001").string()), "old 1");
  EXPECT_EQ(Bytes((dir / "A.002").string()), "old 2");
  EXPECT_EQ(EntriesIn(dir.path()), 2);
}

// A directory that fails to sync is reported; behind a journal, the files
// are left as they were until the journal is known to be on the disk.
TEST(ReplaceFile, FailedDirectorySyncIsReportedAndBehindAJournalNoFileChanges) {
  test::TempDir dir;
  std::ofstream(dir / "A.001") << "old 1";
  std::ofstream(dir / "A.002") << "old 2";
  const SyncFaults faults(true, EIO);
  try {
    ReplaceFiles({{(dir / "B.001").string(), "b"}});
    ADD_FAILURE() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot replace " + dir.path().string() + ": Input/output error");
  }
  EXPECT_THROW(ReplaceFilesBehindJournal({(dir / "J").string(), "journal"},
                                         {{(dir / "A.001").string(), "new 1"}, {(dir / "A.002").string(), "new 2"}}),
               FileError);
  EXPECT_EQ(Bytes((dir / "J").string()), "journal") << "the journal is left to be finished from";
  EXPECT_EQ(Bytes((dir / "A.001").string()), "old 1");
  EXPECT_EQ(Bytes((dir / "A.002").string()), "old 2");
  EXPECT_EQ(EntriesIn(dir.path()), 4) << "temporary files were left";
}

// The tidy step takes only what no process can still be writing.
TEST(ReplaceFile, TidyRemovesOnlyTemporariesOlderThanTenMinutes) {
  test::TempDir dir;
  const auto now = fs::file_time_type::clock::now();
  struct Entry {
    const char* name;
    std::chrono::minutes age;
    bool removed;
    // clang-format off
  } entries[] = {
      {".SCORE.001.0123456789abcdef.tmp", std::chrono::minutes(11), true},
      {".SCORE.002.0123456789abcdef.tmp", std::chrono::minutes(9), false},  // may be in flight
      {".SCORE.001.tmp", std::chrono::minutes(60), false},                    // not a name of ours
      {".OTHER.001.0123456789abcdef.tmp", std::chrono::minutes(60), false},   // not a target
      {"SCORE.001", std::chrono::minutes(60), false},
  };
  // clang-format on
  for (const Entry& e : entries) {
    std::ofstream(dir / e.name) << "x";
    fs::last_write_time(dir / e.name, now - e.age);
  }
  RemoveLeftoverTemporaries(dir.path().string(), {"SCORE.001", "SCORE.002"});
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(dir / e.name), !e.removed) << e.name;
}

bool DescriptorOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(FileDescriptor, ClosesAtScopeEndAndWhenReplacedByAMove) {
  test::TempDir dir;
  const std::string path = (dir / "f").string();
  std::ofstream(path) << "abc";
  int first = -1;
  int second = -1;
  {
    int error = 0;
    FileDescriptor a = OpenForReading(path, &error);
    FileDescriptor b = OpenForReading(path, &error);
    first = a.get();
    second = b.get();
    ASSERT_TRUE(DescriptorOpen(first) && DescriptorOpen(second));
    a = std::move(b);
    EXPECT_FALSE(DescriptorOpen(first)) << "the moved-over descriptor is closed";
    EXPECT_EQ(a.get(), second);
    char buffer[8];
    EXPECT_EQ(ReadSome(a.get(), buffer, sizeof buffer, &error), 3);
  }
  EXPECT_FALSE(DescriptorOpen(second));

  int error = 0;
  const FileDescriptor missing = OpenForReading((dir / "none").string(), &error);
  EXPECT_FALSE(missing.is_open());
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace kavro::platform
