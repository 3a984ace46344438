// One text for one caller's address, however it reached the host, and the
// browser's address behind a proxy.

#include "host/caller_address.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kavro::host {
namespace {

TEST(CallerAddress, OneTextForOneAddress) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view given;
    const char* normal;  // "": no address
  };
  // clang-format off
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"::ffff:127.0.0.1", "127.0.0.1"},           // an IPv4 caller on a dual-stack listener
      {"::FFFF:192.0.2.7", "192.0.2.7"},
      {"192.0.2.7:5000", "192.0.2.7"},             // with a port
      {"[2001:db8::1]:443", "2001:db8::1"},
      {"[2001:DB8:0:0::1]", "2001:db8::1"},
      {"2001:db8:0000::1", "2001:db8::1"},
      {"[::ffff:10.1.2.3]:80", "10.1.2.3"},
      {" 192.0.2.7 ", "192.0.2.7"},
      {"fe80::1%2", "fe80::1"},
      {"", ""},
      {"unknown", ""},
      {"192.0.2", ""},
      {"192.0.2.7:5000:1", ""},
      {"[2001:db8::1", ""},
      {"[2001:db8::1]x", ""},
      {"999.0.0.1", ""},
      {"127.0.0.1\0.evil.example"sv, ""},       // no address ends at a NUL
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(NormalAddress(c.given), c.normal) << "'" << c.given << "'";
}

TEST(CallerAddress, ForwardedIsTheLastEntryOfAllLines) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(ForwardedAddress(Lines{"192.0.2.1"}), "192.0.2.1");
  // What the browser wrote comes first; the proxy appends what it saw.
  EXPECT_EQ(ForwardedAddress(Lines{"10.0.0.1, 198.51.100.2", "192.0.2.1"}), "192.0.2.1");
  EXPECT_EQ(ForwardedAddress(Lines{"10.0.0.1", "203.0.113.9, 192.0.2.1:5555"}), "192.0.2.1");
  EXPECT_EQ(ForwardedAddress(Lines{"[2001:db8::7]:443"}), "2001:db8::7");
  EXPECT_EQ(ForwardedAddress(Lines{"192.0.2.1, "}), "192.0.2.1");
  EXPECT_EQ(ForwardedAddress(Lines{"192.0.2.1", ""}), "192.0.2.1");
  EXPECT_EQ(ForwardedAddress(Lines{"192.0.2.1, nonsense"}), "");
  EXPECT_EQ(ForwardedAddress(Lines{}), "");
  EXPECT_EQ(ForwardedAddress(Lines{" , "}), "");
}

}  // namespace
}  // namespace kavro::host
