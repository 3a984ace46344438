#pragma once
// A caller's address as the host counts it: one text for one address
// however it arrived (an IPv4 caller on a dual-stack listener is
// ::ffff:a.b.c.d there, a.b.c.d elsewhere), and the browser's own address
// behind a reverse proxy, from X-Forwarded-For.

#include <string>
#include <string_view>
#include <vector>

namespace kavro::host {

// address in its one written form: IPv4-mapped IPv6 as IPv4, IPv6 in its
// short form, with brackets and a port taken off ("[2001:db8::1]:443",
// "192.0.2.7:5000"). Empty when it is no address.
std::string NormalAddress(std::string_view address);

// The address the proxy saw the browser at: the last entry of every
// X-Forwarded-For line taken together (the proxy appends its own view;
// what comes before it is the client's to say). Empty when there is none or
// it is no address.
std::string ForwardedAddress(const std::vector<std::string_view>& lines);

}  // namespace kavro::host
