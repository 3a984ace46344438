// The file layer under the score files: whole-file replacement and the
// descriptor that owns an open file.

#include "door/platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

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
