/*
 * Opens listening TCP sockets and takes callers from them. Listen returns an acceptor that is
 * bound and listening, or ends the process; AcceptCaller takes one connection from such an
 * acceptor per call and gives the peer's address as text.
 */
#include "host/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "host/caller_address.h"

namespace kavro::host {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// The longest accept queue the system allows: callers who connect at once
// all wait there until the host takes them.
int ListenBacklog() {
  int backlog = SOMAXCONN;
  std::ifstream limit("/proc/sys/net/core/somaxconn");
  int system = 0;
  // When the file is missing or unreadable the extraction fails and SOMAXCONN stands. A system
  // limit below it is ignored too, since the kernel cuts the backlog down itself.
  if (limit >> system && system > backlog) backlog = system;
  return backlog;
}

}  // namespace

asio::ip::tcp::acceptor Listen(asio::io_context& io, const std::string& address, int port, const char* name) {
  asio::ip::tcp::acceptor acceptor(io);
  error_code ec;
  const auto ip = asio::ip::make_address(address, ec);
  const asio::ip::tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
  // Each step runs only while ec is clear, so the message below names the first failure and later
  // steps cannot overwrite it.
  if (!ec) acceptor.open(endpoint.protocol(), ec);
  if (!ec && fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC) != 0)
    ec.assign(errno, boost::system::system_category());
  // This has to come before bind, or a restarted host could be refused its port while old
  // connections linger.
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(ListenBacklog(), ec);
  if (ec) {
    std::fprintf(stderr, "%s: cannot listen on %s:%d: %s\n", name, address.c_str(), port, ec.message().c_str());
    std::exit(1);
  }
  return acceptor;
}

platform::FileDescriptor AcceptCaller(asio::ip::tcp::acceptor& acceptor, std::string* address) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  platform::FileDescriptor fd(
      accept4(acceptor.native_handle(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
  if (!fd.is_open()) return fd;
  // Zero-filled, so a peer of another family gives an empty text.
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (peer.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr, text.data(), text.size());
  } else if (peer.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr, text.data(), text.size());
  }
  // One text per address, however the listener was bound.
  *address = NormalAddress(text.data());
  return fd;
}

}  // namespace kavro::host
