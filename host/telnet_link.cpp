#include "host/telnet_link.h"

#include <boost/asio/write.hpp>

namespace kavro::host {

namespace asio = boost::asio;
using boost::system::error_code;

TelnetLink::TelnetLink(asio::io_context& io, int fd, int stall_seconds)
    : QueuedLink(io.get_executor(), stall_seconds), socket_(io) {
  error_code ec;
  socket_.assign(asio::ip::tcp::v4(), fd, ec);
  // What the host relays goes out as it comes, as the door's own writes do.
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);
}

void TelnetLink::Read() {
  // Once the door has ended, what the caller still types is not read.
  if (closed_ || reading_ || paused_ || finishing()) return;
  reading_ = true;
  socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this(), this](error_code ec, std::size_t n) {
    reading_ = false;
    if (closed_) return;
    if (ec) {
      if (events_.gone) events_.gone(ec.message());
      return;
    }
    if (events_.input) events_.input(std::string_view(buffer_.data(), n));
    Read();
  });
}

void TelnetLink::Write(const std::string& bytes) {
  asio::async_write(socket_, asio::buffer(bytes),
                    [self = shared_from_this(), this](error_code ec, std::size_t) { Written(ec); });
}

}  // namespace kavro::host
