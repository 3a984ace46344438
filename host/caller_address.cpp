#include "host/caller_address.h"

#include <boost/asio/ip/address.hpp>

namespace kavro::host {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string NormalAddress(std::string_view address) {
  address = Trim(address);
  if (!address.empty() && address.front() == '[') {
    // [v6] or [v6]:port
    const std::size_t close = address.find(']');
    if (close == std::string_view::npos) return {};
    const std::string_view rest = address.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return {};
    address = address.substr(1, close - 1);
  } else if (const std::size_t colon = address.find(':');
             colon != std::string_view::npos && address.find(':', colon + 1) == std::string_view::npos) {
    address = address.substr(0, colon);  // v4:port (an IPv6 address has more than one colon)
  }
  // The parser reads a C string: past a NUL, "127.0.0.1\0.evil.example"
  // would be 127.0.0.1.
  if (address.find('\0') != std::string_view::npos) return {};
  boost::system::error_code ec;
  const auto ip = boost::asio::ip::make_address(std::string(address), ec);
  if (ec) return {};
  if (ip.is_v6() && ip.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, ip.to_v6()).to_string();
  }
  // A scope (fe80::1%eth0) names this machine's interface, not the caller.
  if (ip.is_v6()) {
    auto v6 = ip.to_v6();
    v6.scope_id(0);
    return v6.to_string();
  }
  return ip.to_string();
}

std::string ForwardedAddress(const std::vector<std::string_view>& lines) {
  // The last non-empty entry of the last line that has one.
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    std::string_view rest = *line;
    while (!rest.empty()) {
      const std::size_t comma = rest.rfind(',');
      const std::string_view entry = Trim(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
      if (!entry.empty()) return NormalAddress(entry);
      if (comma == std::string_view::npos) break;
      rest = rest.substr(0, comma);
    }
  }
  return {};
}

}  // namespace kavro::host
