// The RLogin handshake as it arrives: whole, cut anywhere, followed by
// keys, or malformed.

#include "host/rlogin_handshake.h"

#include <gtest/gtest.h>

#include <string>

namespace kavro::host {
namespace {

using namespace std::string_literals;

// Bytes go into a RloginHandshake through Feed, which returns how many it took, and the object
// then stands as unfinished, done or failed. A handshake is one NUL and three fields, each ended
// by a NUL; here that is 1 + 7 + 13 + 11 = 32 bytes. The s suffix is needed, since a plain C
// string would end at the first NUL.
const std::string kWhole = "\0s3cret\0[NIGHT]Alice\0ansi/38400\0"s;

TEST(RloginHandshake, WholeOrCutAnywhereGivesTheSameFields) {
  // Both ends count: cut 0 feeds nothing first, and cut 32 feeds nothing second, after the
  // handshake is done.
  for (std::size_t cut = 0; cut <= kWhole.size(); ++cut) {
    RloginHandshake h;
    EXPECT_EQ(h.Feed(kWhole.substr(0, cut)), cut);
    EXPECT_EQ(h.done(), cut == kWhole.size()) << cut;
    EXPECT_EQ(h.Feed(kWhole.substr(cut)), kWhole.size() - cut);
    ASSERT_TRUE(h.done()) << cut;
    EXPECT_EQ(h.client_user(), "s3cret");
    EXPECT_EQ(h.server_user(), "[NIGHT]Alice");
    EXPECT_EQ(h.terminal(), "ansi/38400");
  }
}

TEST(RloginHandshake, StopsAtItsEndSoThatKeysAfterItStayUnread) {
  RloginHandshake h;
  // Takes 32 of the 34 bytes, so the count tells where the keys begin.
  EXPECT_EQ(h.Feed(kWhole + "P\r"), kWhole.size());
  EXPECT_TRUE(h.done());
  EXPECT_EQ(h.Feed("more"), 0u);
}

TEST(RloginHandshake, EmptyFieldsAreFields) {
  RloginHandshake h;
  // The first NUL opens the handshake and the other three each end an empty field.
  h.Feed("\0\0\0\0"s);
  ASSERT_TRUE(h.done());
  EXPECT_EQ(h.client_user(), "");
  EXPECT_EQ(h.terminal(), "");
}

TEST(RloginHandshake, MalformedOnesFailWithoutTheirContent) {
  const struct {
    std::string bytes;
    const char* why;
  } cases[] = {
      {"GET / HTTP/1.1\r\n", "not an RLogin handshake"},
      {"\0"s + std::string(kMaxRloginField + 1, 's'), "the client user is longer than 256 bytes"},
      {"\0s\0"s + std::string(kMaxRloginField + 1, 'u'), "the server user is longer than 256 bytes"},
      {"\0s\0u\0"s + std::string(kMaxRloginField + 1, 't'), "the terminal type is longer than 256 bytes"},
  };
  // The long fields have 257 bytes and no closing NUL, so the failure must come from the length
  // alone, without waiting for the field's end.
  for (const auto& c : cases) {
    RloginHandshake h;
    h.Feed(c.bytes);
    EXPECT_TRUE(h.failed()) << c.why;
    EXPECT_EQ(h.why(), c.why);
    EXPECT_EQ(h.Feed("\0"s), 0u) << "nothing taken after a failure";
  }
}

}  // namespace
}  // namespace kavro::host
