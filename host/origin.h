#pragma once
// Which pages may open a browser caller's WebSocket: the page's own host
// (as the Host header names it, also behind a reverse proxy that passes it
// on) and the origins the sysop names.

#include <string>
#include <string_view>
#include <vector>

namespace kavro::host {

// origin is the handshake's Origin header (never empty: a request without
// one is not from a page), host its Host header.
bool OriginAllowed(std::string_view origin, std::string_view host, const std::vector<std::string>& allowed);

}  // namespace kavro::host
