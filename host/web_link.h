#pragma once
// A browser caller's WebSocket: the door's bytes out in binary frames, keys
// in from binary or text frames, pings both ways, close codes at the end.
// Beast does the framing, the handshake and the checks of every frame.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "host/queued_link.h"

namespace kavro::host {

// The largest message a browser may send: a paste is one message, and its
// keys go to the door as it takes them. Past this, 1009.
inline constexpr std::size_t kMaxBrowserMessage = std::size_t{64} * 1024;

// The close code that tells a page its call went on in another window (in
// the range RFC 6455 leaves to applications).
inline constexpr std::uint16_t kMovedOnCode = 4001;

class WebLink : public QueuedLink {
 public:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;

  // ping_seconds: a browser quiet that long is pinged, and dropped after as
  // long again without an answer.
  WebLink(boost::beast::tcp_stream stream, int ping_seconds, int stall_seconds = kStallSeconds);

  // Completes the handshake of request, answering with protocol (the
  // subprotocol chosen of those the page offered; empty: none); done(empty)
  // once open, or done(why) when Beast has refused it (its HTTP answer
  // already sent).
  void Accept(Request request, std::string protocol, std::function<void(const std::string&)> done);

  // A text message to the page that goes out before the first bytes sent:
  // what it needs to know of its call.
  void Greet(std::string text);

  // Another window has the call now: what is queued goes out, then the
  // close with kMovedOnCode; no event follows.
  void MovedOn();
  // The close code and reason the end of the call sends, in place of 1000
  // (or 1011, "The door could not start.", for a failed call).
  void CloseWith(std::uint16_t code, std::string reason);

 private:
  void Read() override;
  void Write(const std::string& bytes) override;
  // The close handshake, with 1000, or 1011 when the call failed.
  void AllSent() override;
  boost::asio::ip::tcp::socket& Socket() override;

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  int ping_seconds_;
  boost::beast::flat_buffer buffer_;
  Request request_;
  std::string protocol_;
  std::string greeting_;
  bool reading_ = false;
  bool closing_ = false;
  std::uint16_t close_code_ = 0;  // 0: by failed()
  std::string close_reason_;
};

// Opens request's WebSocket only to close it at once with code and reason,
// which the page shows: an HTTP refusal of a handshake reaches a page's
// script as nothing but a connection that failed. Nothing is started.
void RefuseWebCall(boost::beast::tcp_stream stream, WebLink::Request request, std::uint16_t code, std::string reason);

}  // namespace kavro::host
