/*
 * Decides whether a page's origin may connect: it passes if it equals a configured origin, or else
 * if its authority equals the Host header's, both in lower case.
 */
#include "host/origin.h"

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
  // With https, "bbs:443" becomes "bbs" and so matches a Host of "bbs", while "bbs:8080" keeps its
  // port. The size test leaves a bare ":443" as it is.
  const std::string own = scheme == "https" ? ":443" : ":80";
  if (out.size() > own.size() && out.compare(out.size() - own.size(), own.size(), own) == 0) {
    out.resize(out.size() - own.size());
  }
  return out;
}

}  // namespace

bool OriginAllowed(std::string_view origin, std::string_view host, const std::vector<std::string>& allowed) {
  const std::string given = Lower(origin);
  for (const std::string& one : allowed) {
    std::string named = Lower(one);
    while (!named.empty() && named.back() == '/') named.pop_back();
    if (named == given) return true;
  }
  const std::size_t colon = given.find("://");
  // An origin without "://", such as "null", can pass only through the list above.
  if (colon == std::string::npos || host.empty()) return false;
  const std::string scheme = given.substr(0, colon);
  if (scheme != "http" && scheme != "https") return false;
  const std::string_view rest = std::string_view(given).substr(colon + 3);
  if (rest.empty() || rest.find('/') != std::string_view::npos) return false;
  return Authority(rest, scheme) == Authority(host, scheme);
}

}  // namespace kavro::host
