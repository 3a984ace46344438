// The lock every node takes on SCORES: a write lock on a lock file, held
// against other open files of this process and against other processes,
// handed on the moment it is free, and refused clearly when the lock file is
// not one.

#include "door/platform/directory_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "door/platform/file_error.h"
#include "door/platform/file_io.h"
#include "tests/support/temp_dir.h"

namespace kavro::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kName = "SCORES.LCK";

// A file-layer hook for one scope.
struct ScopedHook {
  explicit ScopedHook(FileHook hook) { SetFileHook(std::move(hook)); }
  ~ScopedHook() { SetFileHook({}); }
  ScopedHook(const ScopedHook&) = delete;
  ScopedHook& operator=(const ScopedHook&) = delete;
};

// Who holds a write lock on path now, as another process sees it: the
// holder's pid for a classic lock, -1 for an open-file-description lock,
// nothing when it is free.
std::optional<pid_t> HolderSeenFromAnotherProcess(const fs::path& path) {
  int report[2];
  if (::pipe(report) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDWR);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    pid_t holder = 0;  // 0: free
    if (fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) holder = probe.l_pid;
    [[maybe_unused]] const ssize_t n = ::write(report[1], &holder, sizeof holder);
    ::_exit(0);
  }
  ::close(report[1]);
  pid_t holder = 0;
  const bool got = ::read(report[0], &holder, sizeof holder) == static_cast<ssize_t>(sizeof holder);
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);
  if (!got || holder == 0) return std::nullopt;
  return holder;
}

TEST(DirectoryLock, HeldAgainstEveryOtherOpenFileAndHandedOnTheMomentItIsFree) {
  test::TempDir dir;
  std::optional<DirectoryLock> first;
  first.emplace(dir.path().string(), kName);
  ASSERT_TRUE(first->held());
  EXPECT_TRUE(fs::is_regular_file(dir / kName)) << "made when missing";
  EXPECT_EQ(HolderSeenFromAnotherProcess(dir / kName), std::optional<pid_t>(-1))
      << "an open-file-description lock, seen by another process";

  // A second taker in this very process waits: the lock belongs to the open
  // file, not to the process.
  std::atomic<bool> second_held{false};
  Clock::time_point second_at{};
  std::thread second([&] {
    const DirectoryLock lock(dir.path().string(), kName);
    second_at = Clock::now();
    second_held = lock.held();
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(second_held) << "taken while the first still held it";
  const Clock::time_point released = Clock::now();
  first.reset();
  second.join();
  EXPECT_TRUE(second_held);
  // No polling between tries: the waiter is woken by the release itself.
  EXPECT_LT(second_at - released, 15ms);
  EXPECT_EQ(HolderSeenFromAnotherProcess(dir / kName), std::nullopt) << "released at scope end";
  EXPECT_TRUE(fs::exists(dir / kName)) << "the lock file is never removed";
}

TEST(DirectoryLock, AHolderThatIsKilledReleasesItAtOnce) {
  test::TempDir dir;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const DirectoryLock lock(dir.path().string(), kName);
    [[maybe_unused]] const ssize_t n = ::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  std::thread killer([holder] {
    std::this_thread::sleep_for(200ms);
    ::kill(holder, SIGKILL);
  });
  const auto start = Clock::now();
  const DirectoryLock lock(dir.path().string(), kName);
  const auto waited = Clock::now() - start;
  killer.join();
  ::waitpid(holder, nullptr, 0);
  EXPECT_TRUE(lock.held());
  EXPECT_GE(waited, 190ms);
  EXPECT_LT(waited, 1s);
}

// Where the kernel refuses open-file-description locks (EINVAL), a classic
// fcntl lock of the process stands in.
TEST(DirectoryLock, ClassicLockWhereOpenFileDescriptionLocksAreRefused) {
  test::TempDir dir;
  bool refused_once = false;
  {
    std::optional<ScopedHook> hook(std::in_place, [&](FileOp op, const std::string&) {
      if (op != FileOp::kLock || refused_once) return 0;
      refused_once = true;
      return EINVAL;
    });
    const DirectoryLock lock(dir.path().string(), kName);
    hook.reset();
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(HolderSeenFromAnotherProcess(dir / kName), std::optional<pid_t>(::getpid()));
  }
  EXPECT_EQ(HolderSeenFromAnotherProcess(dir / kName), std::nullopt);
}

TEST(DirectoryLock, ALockFileThatIsNoRegularFileOrCannotBeOpenedIsAnErrorNamingIt) {
  struct Case {
    const char* what;
    void (*make)(const fs::path& lock, const fs::path& dir);
    const char* reason;
    // clang-format off
  } cases[] = {
      {"link", [](const fs::path& lock, const fs::path& dir) {
         std::ofstream(dir / "target") << "keep";
         fs::create_symlink(dir / "target", lock);
       }, "Not a regular file"},
      {"dangling link", [](const fs::path& lock, const fs::path& dir) { fs::create_symlink(dir / "none", lock); },
       "Not a regular file"},
      {"FIFO", [](const fs::path& lock, const fs::path&) { ::mkfifo(lock.c_str(), 0666); }, "Not a regular file"},
      {"directory", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); }, "Is a directory"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path lock = dir / kName;
    c.make(lock, dir.path());
    const std::string path = dir.path().string() + "/" + kName;
    try {
      const DirectoryLock taken(dir.path().string(), kName);
      ADD_FAILURE() << "taken";
    } catch (const FileError& error) {
      EXPECT_EQ(std::string(error.what()), "Cannot open " + path + ": " + c.reason);
      EXPECT_EQ(error.path(), path);
    }
    EXPECT_FALSE(fs::exists(dir / "none")) << "a link is never followed";
    if (fs::exists(dir / "target")) {
      std::ifstream in(dir / "target");
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
    }
  }
}

// Unreadable to the user the door runs as (root opens anything, so the
// check runs as nobody in a child), and a directory that user cannot write.
TEST(DirectoryLock, UnreadableLockFileIsAnErrorAndAnUnwritableDirectoryLocksNothing) {
  test::TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  fs::create_directory(dir / "open");
  fs::permissions(dir / "open", fs::perms::all);
  fs::create_directory(dir / "closed");
  fs::permissions(dir / "closed", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  std::ofstream(dir / "open" / kName) << "";
  fs::permissions(dir / "open" / kName, fs::perms::owner_read | fs::perms::owner_write);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    std::string out;
    if (::getuid() == 0 && ::setuid(65534) != 0) out = "setuid failed";
    try {
      const DirectoryLock lock((dir / "open").string(), kName);
      out += "taken;";
    } catch (const FileError& error) {
      out += std::string(error.what()) + ";";
    }
    const DirectoryLock none((dir / "closed").string(), kName);
    out += none.held() ? "held" : "none";
    [[maybe_unused]] const ssize_t n = ::write(report[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(report[1]);
  char buffer[512];
  const ssize_t n = ::read(report[0], buffer, sizeof buffer);
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)),
            "Cannot open " + (dir / "open").string() + "/" + kName + ": Permission denied;none");
  EXPECT_FALSE(fs::exists(dir / "closed" / kName));
}

TEST(DirectoryLock, AFilesystemThatRefusesTheLockIsAnError) {
  test::TempDir dir;
  {
    const ScopedHook hook([](FileOp op, const std::string&) { return op == FileOp::kLock ? ENOLCK : 0; });
    try {
      const DirectoryLock lock(dir.path().string(), kName);
      ADD_FAILURE() << "taken";
    } catch (const FileError& error) {
      EXPECT_EQ(std::string(error.what()), "Cannot lock " + dir.path().string() + "/" + kName + ": No locks available");
    }
  }
  const DirectoryLock missing((dir / "none").string(), kName);
  EXPECT_FALSE(missing.held()) << "no directory: nothing to share";
}

}  // namespace
}  // namespace kavro::platform
