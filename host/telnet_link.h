#pragma once
// A telnet caller's connection, where the host itself relays for the door.

#include <array>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "host/queued_link.h"

namespace kavro::host {

class TelnetLink : public QueuedLink {
 public:
  // Takes the connected socket fd.
  TelnetLink(boost::asio::io_context& io, int fd, int stall_seconds = kStallSeconds);

 private:
  void Read() override;
  void Write(const std::string& bytes) override;
  boost::asio::ip::tcp::socket& Socket() override { return socket_; }

  boost::asio::ip::tcp::socket socket_;
  std::array<char, 4096> buffer_{};
  bool reading_ = false;
};

}  // namespace kavro::host
