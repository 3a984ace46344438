// The guard on a shared directory's lock: a holder that has had the lock
// longer than its lease stops before its next file is created or renamed,
// so a machine that was cut off and comes back cannot put an older list
// over what another machine recorded meanwhile.

#include "door/platform/lock_lease.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "door/platform/directory_lock.h"
#include "door/platform/file_error.h"
#include "door/platform/file_io.h"
#include "door/platform/replace_file.h"
#include "tests/support/temp_dir.h"

namespace kavro::platform {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LockLease : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_ / "SCORES");
    for (const char* slot : {"SCORE.001", "SCORE.002"}) std::ofstream(dir_ / "SCORES" / slot) << "old";
  }
  void TearDown() override { SetFileHook({}); }
  std::string Slot(const char* name) const { return (dir_ / "SCORES" / name).string(); }

  ScopedVirtualClock clock_;
  test::TempDir dir_;
};

TEST_F(LockLease, WritesGoOnUntilTheBoundAndStopBeforeTheNextFileAfterIt) {
  const DirectoryLock lock((dir_ / "SCORES").string(), "SCORES.LCK");
  ASSERT_TRUE(lock.held());
  clock_->Advance(kLockLeaseGuardMs);
  ReplaceFile(Slot("SCORE.001"), "new");
  EXPECT_EQ(Bytes(Slot("SCORE.001")), "new");
  clock_->Advance(1);
  try {
    ReplaceFile(Slot("SCORE.002"), "late");
    FAIL() << "written after the lease";
  } catch (const FileError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot create " + Slot("SCORE.002") + ": Lock held too long (another machine may have it now)");
  }
  EXPECT_EQ(Bytes(Slot("SCORE.002")), "old");
}

// A shift whose files reached the disk while the machine was cut off (the
// clock runs on in the fsync, as a filesystem that waits for its server
// does): nothing is renamed, so the slots and the journal stay as they were.
TEST_F(LockLease, AShiftThatOutlivesTheLeaseInItsWaitForTheDiskRenamesNothing) {
  const DirectoryLock lock((dir_ / "SCORES").string(), "SCORES.LCK");
  SetFileHook([this](FileOp op, const std::string&) {
    if (op == FileOp::kSync) clock_->Advance(kLockLeaseGuardMs);
    return 0;
  });
  EXPECT_THROW(
      ReplaceFilesBehindJournal({Slot("SCORE.SHIFT"), "journal"}, {{Slot("SCORE.001"), "a"}, {Slot("SCORE.002"), "b"}}),
      FileError);
  EXPECT_FALSE(fs::exists(Slot("SCORE.SHIFT")));
  EXPECT_EQ(Bytes(Slot("SCORE.001")), "old");
  EXPECT_EQ(Bytes(Slot("SCORE.002")), "old");
}

// Only a lock held now counts: once it is given up the guard is off, and a
// new one starts its own lease.
TEST_F(LockLease, EachLockHasALeaseOfItsOwn) {
  { const DirectoryLock first((dir_ / "SCORES").string(), "SCORES.LCK"); }
  clock_->Advance(10 * kLockLeaseGuardMs);
  ReplaceFile(Slot("SCORE.001"), "without a lock");
  const DirectoryLock second((dir_ / "SCORES").string(), "SCORES.LCK");
  clock_->Advance(kLockLeaseGuardMs / 2);
  ReplaceFile(Slot("SCORE.002"), "within the lease");
  EXPECT_EQ(Bytes(Slot("SCORE.002")), "within the lease");
}

}  // namespace
}  // namespace kavro::platform
