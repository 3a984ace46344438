/*
 * Decides from a browser handshake's headers whether the connection may go on. Both checks fold
 * ASCII case before they compare. One ties the Host header to the connection's own address or a
 * configured name; the other ties the Origin to the configured list or, failing that, to that same
 * Host header.
 */
#include "host/origin.h"

#include "host/caller_address.h"

namespace kavro::host {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// host[:port] without the scheme's own port, which a browser leaves out.
std::string Authority(std::string_view authority, std::string_view scheme) {
  std::string out = Lower(authority);
  // Under https "a.example:443" becomes "a.example", but "a.example:80" keeps its port; a bare
  // ":443" is left alone, as nothing would remain.
  const std::string own = scheme == "https" ? ":443" : ":80";
  if (out.size() > own.size() && out.compare(out.size() - own.size(), own.size(), own) == 0) {
    out.resize(out.size() - own.size());
  }
  return out;
}

// The host part of host[:port] or [v6][:port], lower case, without a
// trailing dot; empty when it is malformed.
std::string HostPart(std::string_view authority) {
  std::string out = Lower(authority);
  // Brackets come first, because the colons of an IPv6 address are not port marks: "[::1]:8080"
  // gives "[::1]", while an unbracketed "::1" is cut at its first colon and comes out empty.
  if (!out.empty() && out.front() == '[') {
    const std::size_t close = out.find(']');
    if (close == std::string::npos) return {};
    out = out.substr(0, close + 1);
  } else if (const std::size_t colon = out.find(':'); colon != std::string::npos) {
    out.resize(colon);
  }
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

}  // namespace

bool HostAllowed(std::string_view host, std::string_view local_address, const std::vector<std::string>& names) {
  const std::string name = HostPart(host);
  if (name.empty()) return false;
  const std::string local = NormalAddress(local_address);
  // A literal address is settled here, by equality with the local one; names is not consulted for
  // it.
  if (const std::string literal = NormalAddress(name); !literal.empty()) return literal == local;
  if (name == "localhost") return local.rfind("127.", 0) == 0 || local == "::1";
  for (const std::string& one : names) {
    if (HostPart(one) == name) return true;
  }
  return false;
}

bool OriginAllowed(std::string_view origin, std::string_view host, const std::vector<std::string>& allowed) {
  const std::string given = Lower(origin);
  for (const std::string& one : allowed) {
    std::string named = Lower(one);
    while (!named.empty() && named.back() == '/') named.pop_back();
    if (named == given) return true;
  }
  const std::size_t colon = given.find("://");
  if (colon == std::string::npos || host.empty()) return false;
  const std::string scheme = given.substr(0, colon);
  if (scheme != "http" && scheme != "https") return false;
  const std::string_view rest = std::string_view(given).substr(colon + 3);
  if (rest.empty() || rest.find('/') != std::string_view::npos) return false;
  return Authority(rest, scheme) == Authority(host, scheme);
}

}  // namespace kavro::host
