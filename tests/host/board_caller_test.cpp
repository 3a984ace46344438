// A board's caller: the forms of the name a board sends, the name the lists
// show, and the verdict on the whole login.

#include "host/board_caller.h"

#include <gtest/gtest.h>

#include <string>

namespace kavro::host {
namespace {

struct SplitCase {
  const char* user;
  const char* tag;  // null: not a board's form
  const char* name;
};

TEST(BoardCaller, NameFormsBoardsSend) {
  // clang-format off
  const SplitCase cases[] = {
      {"[NIGHT]Alice", "NIGHT", "Alice"},
      {"[NIGHT] Alice Smith", "NIGHT", "Alice Smith"},
      {"  [NIGHT]Alice  ", "NIGHT", "Alice"},
      {"NIGHT Alice", "NIGHT", "Alice"},
      {"NIGHT  Alice Smith", "NIGHT", "Alice Smith"},
      {"NIGHT\tAlice", "NIGHT", "Alice"},
      {"[NIGHT]", "NIGHT", ""},
      {"Alice", nullptr, nullptr},          // a name alone
      {"[NIGHT Alice", nullptr, nullptr},   // no closing bracket
      {"[]Alice", nullptr, nullptr},
      {"[NIGHT!]Alice", nullptr, nullptr},  // not a tag
      {"NIGHTOWLS1 Alice", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  // clang-format on
  for (const SplitCase& c : cases) {
    const auto split = SplitTaggedName(c.user);
    if (c.tag == nullptr) {
      EXPECT_FALSE(split.has_value()) << c.user;
      continue;
    }
    ASSERT_TRUE(split.has_value()) << c.user;
    EXPECT_EQ(split->tag, c.tag) << c.user;
    EXPECT_EQ(split->name, c.name) << c.user;
  }
}

struct NameCase {
  const char* sent;
  const char* tag;
  const char* shown;
};

TEST(BoardCaller, TheListsShowNameAtTagWithinTheNameField) {
  // clang-format off
  const NameCase cases[] = {
      {"Alice", "NIGHT", "Alice@NIGHT"},
      {"Alice  Smith ", "NIGHT", "Alice Smith@NIGHT"},
      {"Bartholomew Longname", "NIGHT", "Bartholomew Lo@NIGHT"},  // cut to 20 in all
      {"Bartholomew Longname", "N", "Bartholomew Longna@N"},
      {"Bob Who Is Long", "NIGHTOWL", "Bob Who Is@NIGHTOWL"},     // no blank before the '@'
      {"evil@OTHER", "NIGHT", "evil_OTHER@NIGHT"},               // '@' marks the board alone
      {"a\x1b[2Jb\r\n", "NIGHT", "a[2Jb@NIGHT"},                 // no control byte passes
      {"x\xfay", "NIGHT", "xy@NIGHT"},                           // nor the slot files' terminator
      {"J\xc3\xb6rg", "NIGHT", "J\x94rg@NIGHT"},                 // UTF-8 becomes CP437
      {"J\x94rg", "NIGHT", "J\x94rg@NIGHT"},                     // CP437 stays
  };
  // clang-format on
  for (const NameCase& c : cases) {
    const std::string shown = LeagueName(CleanPlayerName(c.sent), c.tag);
    EXPECT_EQ(shown, c.shown) << c.sent;
    EXPECT_LE(shown.size(), kListNameWidth) << c.sent;
  }
}

struct VerdictCase {
  const char* name;
  const char* secret;
  const char* user;
  const char* address;
  const char* result;  // the name, or a part of why it is refused
  bool taken;
};

TEST(BoardCaller, Verdicts) {
  std::string error;
  const auto boards = ParseBoards("Night s3cret 127.0.0.1\nFar far 10.0.0.0/8\n", "boards", &error);
  ASSERT_TRUE(boards.has_value()) << error;
  // clang-format off
  const VerdictCase cases[] = {
      {"a board's caller", "s3cret", "[NIGHT]Alice", "127.0.0.1", "Alice@Night", true},
      {"the space form", "s3cret", "night Alice", "127.0.0.1", "Alice@Night", true},
      {"wrong secret", "guess", "[NIGHT]Alice", "127.0.0.1", "wrong secret for board Night", false},
      {"unknown tag", "s3cret", "[DAY]Alice", "127.0.0.1", "no board DAY here", false},
      {"no tag", "s3cret", "Alice", "127.0.0.1", "no board's tag", false},
      {"other address", "far", "[FAR]Bob", "127.0.0.1", "board Far does not call from 127.0.0.1", false},
      {"another board's secret", "far", "[NIGHT]Bob", "127.0.0.1", "wrong secret", false},
      {"no name", "s3cret", "[NIGHT]\x01\x02", "127.0.0.1", "sent no player's name", false},
  };
  // clang-format on
  for (const VerdictCase& c : cases) {
    std::string why;
    const auto caller = CheckBoardCaller(*boards, c.secret, c.user, c.address, &why);
    EXPECT_EQ(caller.has_value(), c.taken) << c.name;
    if (caller) {
      EXPECT_EQ(caller->name, c.result) << c.name;
    } else {
      EXPECT_NE(why.find(c.result), std::string::npos) << c.name << ": " << why;
      EXPECT_EQ(why.find(c.secret), std::string::npos) << c.name << ": the secret in " << why;
    }
  }
}

}  // namespace
}  // namespace kavro::host
