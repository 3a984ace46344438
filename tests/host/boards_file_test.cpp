// The boards file: what a line may hold, what a fault in it says, and which
// addresses a board may call from.

#include "host/boards_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace kavro::host {
namespace {

// Most tests feed text to ParseBoards, which gives back either a table of boards or nothing and a
// message in the error string; ReadBoardsFile is put to the same two outcomes with a file on disk.
// The boards in a table are then questioned through Find and CallsFrom, while SecretMatches takes
// a stored secret and an offered one without any table. Faults are matched by a part of the
// message, so the wording around that part may change, but the part itself and its line number may
// not.
struct FileCase {
  const char* name;
  std::string text;
  const char* error;  // null: read; else a part of the error
};

TEST(BoardsFile, LinesAndTheirFaults) {
  // clang-format off
  const FileCase cases[] = {
      {"boards, comments, blank lines", "# tag secret from\n\nNIGHT s3cret 127.0.0.1 ::1\n  # indented\nDAY x 10.0.0.0/8 # trailing\r\n", nullptr},
      {"no tag", "[X] s 127.0.0.1\n", ":1: a tag is 1 to 8"},
      {"tag too long", "NINECHARS s 127.0.0.1\n", ":1: a tag"},
      {"no secret", "\nNIGHT\n", ":2: board NIGHT has no secret"},
      {"no address", "NIGHT s3cret\n", ":1: board NIGHT has no address"},
      {"comment in place of the address", "NIGHT s3cret #127.0.0.1\n", ":1: board NIGHT has no address"},
      {"not an address", "NIGHT s3cret bbs.example.org\n", ":1: 'bbs.example.org' is not an address"},
      {"prefix too long", "NIGHT s3cret 10.0.0.0/33\n", "not an address"},
      {"prefix not a number", "NIGHT s3cret 10.0.0.0/x\n", "not an address"},
      {"the same tag twice, other case", "NIGHT a 127.0.0.1\nnight b 127.0.0.1\n", ":2: board night is named twice"},
      {"secret too long", "NIGHT " + std::string(129, 's') + " 127.0.0.1\n", "longer than 128"},
  };
  // clang-format on
  for (const FileCase& c : cases) {
    // Fresh for each row, so that a message left by an earlier row cannot satisfy this row's
    // search.
    std::string error;
    const auto table = ParseBoards(c.text, "boards", &error);
    if (c.error == nullptr) {
      ASSERT_TRUE(table.has_value()) << c.name << ": " << error;
      // A row that reads must hold exactly two boards. In the first row the comments and the blank
      // line add none, and NIGHT with its two addresses counts once beside DAY.
      EXPECT_EQ(table->boards.size(), 2u) << c.name;
    } else {
      EXPECT_FALSE(table.has_value()) << c.name;
      // The number in the message counts every line of the text: in "\nNIGHT\n" the blank line is
      // 1, so the fault is reported at 2.
      EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
  }
}

struct AddressCase {
  const char* from;
  const char* caller;
  bool allowed;
};

// The /33 rows split inside a group: two groups of 16 bits and one bit more. That bit is 0 in both
// 2001:db8:: and 2001:db8:7fff::1, which match, and 1 in 2001:db8:8000::1, which does not.
TEST(BoardsFile, AddressesAndPrefixes) {
  // clang-format off
  const AddressCase cases[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"10.1.0.0/16", "10.1.255.7", true},
      {"10.1.0.0/16", "10.2.0.1", false},
      {"10.1.2.3/16", "10.1.9.9", true},           // bits past the prefix do not count
      {"0.0.0.0/0", "203.0.113.9", true},
      {"127.0.0.1", "::ffff:127.0.0.1", true},     // an IPv4 caller on an IPv6 listener
      {"::ffff:127.0.0.1", "127.0.0.1", true},
      {"2001:db8:5::/48", "2001:db8:5:ff::1", true},
      {"2001:db8:5::/48", "2001:db8:6::1", false},
      {"2001:db8::/33", "2001:db8:7fff::1", true},
      {"2001:db8::/33", "2001:db8:8000::1", false},
      {"::/0", "127.0.0.1", false},                // an IPv6 prefix names no IPv4 caller
      {"127.0.0.1", "not an address", false},
  };
  // clang-format on
  for (const AddressCase& c : cases) {
    std::string error;
    // The address goes through the parser as the only line of a boards file, so a row tests the
    // parsing and the match together, and front() below is the board just written.
    const auto table = ParseBoards(std::string("B s ") + c.from + "\n", "boards", &error);
    ASSERT_TRUE(table.has_value()) << c.from << ": " << error;
    EXPECT_EQ(CallsFrom(table->boards.front(), c.caller), c.allowed) << c.from << " / " << c.caller;
  }
}

TEST(BoardsFile, TagsMatchInAnyCase) {
  std::string error;
  const auto table = ParseBoards("NightO s 127.0.0.1\n", "boards", &error);
  ASSERT_TRUE(table.has_value()) << error;
  // Stops the test on null, because the next line dereferences the same lookup. That line also
  // shows that the tag keeps the case of the file.
  ASSERT_NE(table->Find("NIGHTO"), nullptr);
  EXPECT_EQ(table->Find("nighto")->tag, "NightO");
  EXPECT_EQ(table->Find("NIGHT"), nullptr);
}

// openssl passwd -6 -salt kavrosalt s3cret-night
constexpr const char* kHashed =
    "$6$kavrosalt$fhIqaFRx2UX/Xe/hjFXYjeBUvSPyZuJOms8AgaG7p2N.44DPqyJ3ybVNZ7ZfmTSEfohUD7g15rZiFlHNM3j1X1";

TEST(BoardsFile, SecretsMatchWholeAndExactlyKeptAsTheyAreOrHashed) {
  EXPECT_TRUE(SecretMatches("s3cret", "s3cret"));
  // One character short here and one too many below: a comparison that stopped at the end of
  // either string would let one of them through.
  EXPECT_FALSE(SecretMatches("s3cret", "s3cre"));
  EXPECT_FALSE(SecretMatches("s3cret", "s3cret2"));
  EXPECT_FALSE(SecretMatches("s3cret", "S3cret"));
  EXPECT_FALSE(SecretMatches("s3cret", ""));
  EXPECT_TRUE(SecretMatches(kHashed, "s3cret-night"));
  EXPECT_FALSE(SecretMatches(kHashed, "s3cret-nigh"));
  EXPECT_FALSE(SecretMatches(kHashed, kHashed));  // the hash is not the secret
}

TEST(BoardsFile, AHashedSecretIsOneCryptTakes) {
  std::string error;
  EXPECT_TRUE(ParseBoards(std::string("NIGHT ") + kHashed + " 127.0.0.1\n", "boards", &error).has_value()) << error;
  // Reuses the error string, so the search below has to follow this call directly to see its
  // message.
  EXPECT_FALSE(ParseBoards("NIGHT $nonsense 127.0.0.1\n", "boards", &error).has_value());
  EXPECT_NE(error.find("boards:1: board NIGHT's secret begins with '$' but is no hash"), std::string::npos) << error;
}

// A file that others may read is not used: it holds every board's secret.
TEST(BoardsFile, IsReadOnlyWhenOnlyItsOwnerHasAccess) {
  test::TempDir dir;
  const auto file = dir / "boards";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before its mode is changed and it is read.
  std::ofstream(file) << "NIGHT s3cret 127.0.0.1\n";
  std::string error;
  // Set outright, since the mode a new file gets depends on the umask of whoever runs the tests.
  chmod(file.c_str(), 0644);
  EXPECT_FALSE(ReadBoardsFile(file, &error).has_value());
  EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
  // The content is the same as before, so the mode alone decides between the refusal above and the
  // table read here.
  chmod(file.c_str(), 0600);
  const auto table = ReadBoardsFile(file, &error);
  ASSERT_TRUE(table.has_value()) << error;
  EXPECT_EQ(table->boards.size(), 1u);
  EXPECT_FALSE(ReadBoardsFile(dir / "missing", &error).has_value());
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

}  // namespace
}  // namespace kavro::host
