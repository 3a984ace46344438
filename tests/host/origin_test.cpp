// Which pages may open the WebSocket: the page's own host, also as a
// reverse proxy passes it on, and the origins the sysop names.

#include "host/origin.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kavro::host {
namespace {

// Two tables drive two separate checks. OriginAllowed weighs a page's origin against the Host
// value sent with it and a list of named origins; HostAllowed weighs a Host value against the
// address the connection reached and a list of named hosts. Each row is one call with its expected
// answer, and no state passes between rows, so their order is free. The refused rows are mostly
// near misses of an allowed one, such as a longer name, another port or a subdomain.
struct OriginCase {
  const char* name;
  const char* origin;
  const char* host;
  bool allowed;
};

TEST(Origin, IsThePagesOwnHostOrOneNamed) {
  // The entry ends in a slash while the origins in the rows have none, so the "named origin" row
  // also holds that the slash does not count.
  const std::vector<std::string> named = {"https://bbs.example.org/"};
  // clang-format off
  const OriginCase cases[] = {
      {"same host and port", "http://127.0.0.1:8023", "127.0.0.1:8023", true},
      {"case of the host", "http://Door.Example.org:8023", "door.example.org:8023", true},
      {"behind a TLS proxy", "https://door.example.org", "door.example.org", true},
      {"default port written out", "https://door.example.org", "door.example.org:443", true},
      {"named origin", "https://bbs.example.org", "127.0.0.1:8023", true},
      {"other port", "http://127.0.0.1:9999", "127.0.0.1:8023", false},
      {"other site", "https://evil.example.com", "door.example.org", false},
      {"suffix of the host", "https://door.example.org.evil.com", "door.example.org", false},
      {"named origin's subdomain", "https://x.bbs.example.org", "127.0.0.1:8023", false},
      {"named origin and more", "https://bbs.example.org.evil.com", "127.0.0.1:8023", false},
      {"named origin on another port", "https://bbs.example.org:8443", "127.0.0.1:8023", false},
      {"http's default port written out", "http://door.example.org", "door.example.org:80", true},
      {"443 is no default for http", "http://door.example.org:443", "door.example.org", false},
      {"80 is no default for https", "https://door.example.org:80", "door.example.org", false},
      {"a file's page", "null", "127.0.0.1:8023", false},
      {"not http", "ftp://127.0.0.1:8023", "127.0.0.1:8023", false},
      {"path in the origin", "http://127.0.0.1:8023/x", "127.0.0.1:8023", false},
      {"no Host header", "http://127.0.0.1:8023", "", false},
  };
  // clang-format on
  for (const OriginCase& c : cases) {
    // A missing port is filled in from the origin's scheme: https with no port equals a host on
    // :443, while http on :443 differs from a bare host, which then means 80.
    EXPECT_EQ(OriginAllowed(c.origin, c.host, named), c.allowed) << c.name;
  }
}

TEST(Origin, HostIsTheAddressReachedLocalhostOrANamedName) {
  using namespace std::string_view_literals;
  // A bare name matches whatever the port, case or final dot: "BBS.Example.Org.:443" is allowed by
  // this entry.
  const std::vector<std::string> names = {"bbs.example.org"};
  struct Case {
    std::string_view host;
    const char* local;  // the connection's own address
    bool allowed;
  };
  // clang-format off
  const Case cases[] = {
      {"127.0.0.1:8023", "127.0.0.1", true},
      {"127.0.0.1", "::ffff:127.0.0.1", true},
      {"[::1]:8023", "::1", true},
      {"localhost:8023", "127.0.0.1", true},
      {"LOCALHOST", "::1", true},
      {"localhost", "192.0.2.1", false},  // not on loopback
      {"bbs.example.org", "192.0.2.1", true},
      {"BBS.Example.Org.:443", "127.0.0.1", true},
      {"evil.example:8023", "127.0.0.1", false},
      {"bbs.example.org.evil.example", "127.0.0.1", false},
      {"10.0.0.1:8023", "127.0.0.1", false},
      {"", "127.0.0.1", false},
      {"[::1", "::1", false},
      {"127.0.0.1\0.evil.example"sv, "127.0.0.1", false},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(HostAllowed(c.host, c.local, names), c.allowed) << c.host << " at " << c.local;
}

}  // namespace
}  // namespace kavro::host
