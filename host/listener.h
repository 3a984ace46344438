#pragma once
// The host's listening sockets, and taking a caller from one. Every
// descriptor is close-on-exec, so that no door inherits one.

#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "door/platform/file_io.h"

namespace kavro::host {

// Listens on address:port (port 0: any free port). Exits 1 with a message
// when it cannot; name is the program's, for that message.
boost::asio::ip::tcp::acceptor Listen(boost::asio::io_context& io, const std::string& address, int port,
                                      const char* name);

// One waiting connection, blocking and close-on-exec, and the caller's
// address; a closed descriptor when none was waiting.
platform::FileDescriptor AcceptCaller(boost::asio::ip::tcp::acceptor& acceptor, std::string* address);

}  // namespace kavro::host
