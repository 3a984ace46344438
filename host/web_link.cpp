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

WebLink::WebLink(beast::tcp_stream stream, int ping_seconds, int stall_seconds)
    : QueuedLink(stream.get_executor(), stall_seconds), ws_(std::move(stream)), ping_seconds_(ping_seconds) {}

void WebLink::Accept(Request request, std::string protocol, std::function<void(const std::string&)> done) {
  // The WebSocket's own timeouts take over from the HTTP read's.
  beast::get_lowest_layer(ws_).expires_never();
  websocket::stream_base::timeout timeout{};
  timeout.handshake_timeout = std::chrono::seconds(kFinishSeconds);
  timeout.idle_timeout = std::chrono::seconds(ping_seconds_);
  timeout.keep_alive_pings = true;
  ws_.set_option(timeout);
  protocol_ = std::move(protocol);
  ws_.set_option(websocket::stream_base::decorator([this](websocket::response_type& res) {
    res.set(beast::http::field::server, "kavro-host");
    if (!protocol_.empty()) res.set(beast::http::field::sec_websocket_protocol, protocol_);
  }));
  ws_.read_message_max(kMaxBrowserMessage);
  // What the door wrote at once goes in one frame, however long.
  ws_.auto_fragment(false);
  ws_.binary(true);
  // Kept until the handshake is over: Beast reads it while it answers.
  request_ = std::move(request);
  ws_.async_accept(request_, [self = shared_from_this(), done = std::move(done)](error_code ec) {
    done(ec ? ec.message() : std::string());
  });
}

void WebLink::Read() {
  // Closing, the read goes on whatever the pause: the browser's answering
  // close comes through it.
  if (closed_ || reading_ || (paused_ && !closing_)) return;
  reading_ = true;
  ws_.async_read(buffer_, [self = shared_from_this(), this](error_code ec, std::size_t) {
    if (closed_ || ec) reading_ = false;
    if (closed_) return;
    if (ec) {
      // Beast has sent the close code the fault calls for (or answered the
      // browser's close); the connection is over.
      auto gone = closing_ ? nullptr : events_.gone;
      Close();
      if (gone) gone(ec.message());
      return;
    }
    // The keys are taken from the buffer where they are; no read into it
    // starts until they have been (reading_ stays set till then).
    const auto message = buffer_.cdata();
    if (events_.input && !closing_) {
      events_.input(std::string_view(static_cast<const char*>(message.data()), message.size()));
    }
    buffer_.consume(buffer_.size());
    reading_ = false;
    Read();
  });
}

void WebLink::Greet(std::string text) { greeting_ = std::move(text); }

void WebLink::MovedOn() {
  CloseWith(kMovedOnCode, "");
  Finish("", false, [] {});
}

void WebLink::Write(const std::string& bytes) {
  if (greeting_.empty()) {
    ws_.async_write(asio::buffer(bytes),
                    [self = shared_from_this(), this](error_code ec, std::size_t) { Written(ec); });
    return;
  }
  // The greeting in a text message of its own, then the bytes as ever.
  ws_.text(true);
  ws_.async_write(asio::buffer(greeting_), [self = shared_from_this(), this, &bytes](error_code ec, std::size_t) {
    greeting_.clear();
    ws_.binary(true);
    if (ec) {
      Written(ec);
      return;
    }
    Write(bytes);
  });
}

void WebLink::CloseWith(std::uint16_t code, std::string reason) {
  close_code_ = code;
  close_reason_ = std::move(reason);
}

void WebLink::AllSent() {
  closing_ = true;
  websocket::close_reason reason(websocket::close_code::normal);
  if (close_code_ != 0) {
    reason = websocket::close_reason(static_cast<websocket::close_code>(close_code_), close_reason_);
  } else if (failed()) {
    reason = websocket::close_reason(websocket::close_code::internal_error, "The door could not start.");
  }
  ws_.async_close(reason, [self = shared_from_this(), this](error_code) { Close(); });
  Read();
}

void RefuseWebCall(beast::tcp_stream stream, WebLink::Request request, std::uint16_t code, std::string reason) {
  auto link = std::make_shared<WebLink>(std::move(stream), kFinishSeconds);
  link->CloseWith(code, std::move(reason));
  // A page that offered subprotocols fails a handshake that takes none
  // before it reads the close: the first it offered is taken.
  const auto offered = request[beast::http::field::sec_websocket_protocol];
  std::string protocol(offered.substr(0, offered.find(',')));
  while (!protocol.empty() && (protocol.back() == ' ' || protocol.back() == '\t')) protocol.pop_back();
  while (!protocol.empty() && (protocol.front() == ' ' || protocol.front() == '\t')) protocol.erase(0, 1);
  link->Accept(std::move(request), std::move(protocol), [link](const std::string& refused) {
    if (refused.empty()) link->Finish("", false, [] {});
  });
}

asio::ip::tcp::socket& WebLink::Socket() { return beast::get_lowest_layer(ws_).socket(); }

}  // namespace kavro::host
