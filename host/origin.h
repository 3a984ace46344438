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

// Whether a handshake's Host header names this host: the address the
// browser reached it at (local_address, the connection's own end), localhost
// when that is a loopback address, or one of names (--host-name). Any other
// name is a page whose site's name now leads to this host (DNS rebinding),
// which the origin check alone, comparing Origin with Host, would let in.
bool HostAllowed(std::string_view host, std::string_view local_address, const std::vector<std::string>& names);

}  // namespace kavro::host
