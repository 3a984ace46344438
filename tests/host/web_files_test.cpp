// The page's files by a request's path: nothing outside the page's
// directory, whatever the path says, and the right Content-Type.

#include "host/web_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace kavro::host {
namespace {

namespace fs = std::filesystem;

// The tree is real because WebFile is checked against what is on disk. outside.txt lies beside the
// root, so "/../outside.txt", its percent-encoded form and the link would all reach an existing
// file if let through; their refusal cannot come from a missing file.
TEST(WebFiles, OnlyPlainNamesUnderTheRoot) {
  test::TempDir dir;
  const fs::path root = dir / "web";
  // Makes both web and web/fonts, and has to come first: an ofstream creates no directories and
  // would fail here without a word.
  fs::create_directories(root / "fonts");
  for (const char* name : {"index.html", "app.js", "fonts/box.woff2", ".secret"}) std::ofstream(root / name) << "x";
  std::ofstream(dir / "outside.txt") << "x";
  fs::create_symlink(dir / "outside.txt", root / "escape.txt");

  struct Case {
    const char* target;
    const char* file;  // nullptr: refused
  };
  // clang-format off
  const Case cases[] = {
      {"/", "index.html"},
      {"/index.html", "index.html"},
      {"/app.js?v=3", "app.js"},
      {"/fonts/box.woff2", "fonts/box.woff2"},
      {"/../outside.txt", nullptr},
      {"/fonts/../../outside.txt", nullptr},
      {"/%2e%2e/outside.txt", nullptr},
      {"/escape.txt", nullptr},  // a link out of the root
      {"/.secret", nullptr},
      {"//etc/passwd", nullptr},
      {"/fonts/", nullptr},
      {"/fonts", nullptr},  // a directory
      {"/missing.js", nullptr},
      {"index.html", nullptr},
      {"/app.js\\..", nullptr},
  };
  // clang-format on
  for (const Case& c : cases) {
    const auto file = WebFile(root, c.target);
    if (c.file == nullptr) {
      // The message is built only when the expectation fails, which is when file holds a value, so
      // the dereference is never made on an empty optional.
      EXPECT_FALSE(file.has_value()) << c.target << " gave " << file->string();
    } else {
      ASSERT_TRUE(file.has_value()) << c.target;
      // The result must be the resolved path, as the temporary directory may itself be reached
      // through a link. "/app.js?v=3" has to give app.js, its query dropped.
      EXPECT_EQ(*file, fs::canonical(root / c.file)) << c.target;
    }
  }
}

// One copy for every answer while the file stays as it is; the new bytes
// once it changes, in size or in time alone.
TEST(WebFiles, SharedCopyFollowsTheFile) {
  test::TempDir dir;
  const fs::path file = dir / "kavro.js";
  std::ofstream(file) << "one";
  const auto first = SharedWebFile(file, 1024);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "one");
  EXPECT_EQ(SharedWebFile(file, 1024), first);
  std::ofstream(file) << "three";
  EXPECT_EQ(*SharedWebFile(file, 1024), "three");
  std::ofstream(file) << "four!";  // the same size
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(2));
  EXPECT_EQ(*SharedWebFile(file, 1024), "four!");
  EXPECT_EQ(SharedWebFile(file, 3), nullptr);  // past the bound
  fs::remove(file);
  EXPECT_EQ(SharedWebFile(file, 1024), nullptr);
}

// Works from the name alone: none of these files exist. LICENSE, with no extension, gets the
// general binary type.
TEST(WebFiles, ContentTypeByName) {
  EXPECT_EQ(ContentType("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(ContentType("a/xterm.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(ContentType("xterm.css"), "text/css; charset=utf-8");
  EXPECT_EQ(ContentType("box.woff2"), "font/woff2");
  EXPECT_EQ(ContentType("shot.png"), "image/png");
  EXPECT_EQ(ContentType("LICENSE"), "application/octet-stream");
}

}  // namespace
}  // namespace kavro::host
