// A caller's address on arbitrary text: its written form is one the host
// reads back as itself (so one address is one count), never IPv4-mapped
// IPv6; and behind a proxy, what the proxy appended last is the address
// whatever lines and entries came before it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "host/caller_address.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using kavro::fuzz::Check;
using kavro::fuzz::Input;
using kavro::host::ForwardedAddress;
using kavro::host::NormalAddress;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  const std::string_view text = input.Take(input.Byte() % 64);
  const std::string normal = NormalAddress(text);
  if (!normal.empty()) {
    Check(NormalAddress(normal) == normal, "the written form reads back as another");
    boost::system::error_code ec;
    const auto ip = boost::asio::ip::make_address(normal, ec);
    Check(!ec, "the written form is no address");
    Check(!ip.is_v6() || !ip.to_v6().is_v4_mapped(), "an IPv4-mapped address left as IPv6");
    Check(normal.find_first_of("[] ") == std::string::npos, "brackets or blanks left in");
  }
  // The rest as X-Forwarded-For lines, one a byte's worth of length each.
  std::vector<std::string_view> lines;
  while (!input.empty()) lines.push_back(input.Take(input.Byte() % 48));
  const std::string forwarded = ForwardedAddress(lines);
  if (!forwarded.empty()) Check(NormalAddress(forwarded) == forwarded, "a forwarded address not in its written form");
  lines.push_back("192.0.2.1:5555");
  Check(ForwardedAddress(lines) == "192.0.2.1", "the proxy's own entry did not decide");
  lines.back() = "[2001:db8::1]";
  Check(ForwardedAddress(lines) == "2001:db8::1", "the proxy's own entry did not decide");
  return 0;
}
