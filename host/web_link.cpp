#include "host/web_link.h"

#include <chrono>
#include <utility>

#include <boost/beast/version.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

namespace kavro::host {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;

WebLink::WebLink(beast::tcp_stream stream, int ping_seconds)
    : ws_(std::move(stream)), deadline_(ws_.get_executor()), ping_seconds_(ping_seconds) {}

void WebLink::Accept(Request request, std::function<void(const std::string&)> done) {
  // The WebSocket's own timeouts take over from the HTTP read's.
  beast::get_lowest_layer(ws_).expires_never();
  websocket::stream_base::timeout timeout{};
  timeout.handshake_timeout = std::chrono::seconds(kFinishSeconds);
  timeout.idle_timeout = std::chrono::seconds(ping_seconds_);
  timeout.keep_alive_pings = true;
  ws_.set_option(timeout);
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(beast::http::field::server, "kavro-host"); }));
  ws_.read_message_max(kMaxBrowserMessage);
  ws_.binary(true);
  // Kept until the handshake is over: Beast reads it while it answers.
  request_ = std::move(request);
  ws_.async_accept(request_, [self = shared_from_this(), done = std::move(done)](error_code ec) {
    done(ec ? ec.message() : std::string());
  });
}

void WebLink::Start(Events events) {
  events_ = std::move(events);
  Read();
}

void WebLink::Read() {
  if (closed_ || reading_ || (paused_ && !closing_)) return;
  reading_ = true;
  ws_.async_read(buffer_, [self = shared_from_this()](error_code ec, std::size_t) {
    if (self->closed_ || ec) self->reading_ = false;
    if (self->closed_) return;
    if (ec) {
      // Beast has sent the close code the fault calls for (or answered the
      // browser's close); the connection is over.
      if (self->closing_) {
        self->Close();
        return;
      }
      auto gone = self->events_.gone;
      self->Close();
      if (gone) gone(ec.message());
      return;
    }
    // The keys are taken from the buffer where they are; no read into it
    // starts until they have been (reading_ stays set till then).
    const auto message = self->buffer_.cdata();
    if (self->events_.input && !self->closing_) {
      self->events_.input(std::string_view(static_cast<const char*>(message.data()), message.size()));
    }
    self->buffer_.consume(self->buffer_.size());
    self->reading_ = false;
    self->Read();
  });
}

void WebLink::PauseInput(bool paused) {
  paused_ = paused;
  Read();
}

void WebLink::Send(std::string_view bytes) {
  if (closed_ || closing_ || bytes.empty()) return;
  pending_.append(bytes);
  Flush();
}

void WebLink::Flush() {
  if (closed_ || writing_) return;
  if (pending_.empty()) {
    if (finished_ && !closing_) CloseHandshake();
    return;
  }
  in_flight_.swap(pending_);
  pending_.clear();
  writing_ = true;
  ws_.async_write(asio::buffer(in_flight_), [self = shared_from_this()](error_code ec, std::size_t) {
    self->writing_ = false;
    self->in_flight_.clear();
    if (self->closed_) return;
    if (ec) self->pending_.clear();  // the read side reports the end
    if (self->Queued() < kCallerQueueLimit && self->events_.drained) self->events_.drained();
    self->Flush();
  });
}

void WebLink::Finish(std::string_view last_words, bool failed, std::function<void()> done) {
  finished_ = std::move(done);
  failed_ = failed;
  events_ = {};
  deadline_.expires_after(std::chrono::seconds(kFinishSeconds));
  deadline_.async_wait([self = shared_from_this()](error_code ec) {
    if (!ec) self->Close();
  });
  if (!last_words.empty()) pending_.append(last_words);
  Flush();
}

void WebLink::CloseHandshake() {
  closing_ = true;
  const websocket::close_reason reason(failed_ ? websocket::close_code::internal_error : websocket::close_code::normal);
  ws_.async_close(reason, [self = shared_from_this()](error_code) { self->Close(); });
  // The browser's answering close arrives through the read.
  Read();
}

void WebLink::Close() {
  if (closed_) return;
  closed_ = true;
  error_code ec;
  auto& socket = beast::get_lowest_layer(ws_).socket();
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  socket.close(ec);
  deadline_.cancel();
  events_ = {};
  if (auto done = std::exchange(finished_, nullptr)) done();
}

void WebLink::Drop() {
  finished_ = nullptr;
  Close();
}

}  // namespace kavro::host
