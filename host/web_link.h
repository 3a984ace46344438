#pragma once
// A browser caller's WebSocket: the door's bytes out in binary frames, keys
// in from binary or text frames, pings both ways, close codes at the end.
// Beast does the framing, the handshake and the checks of every frame.

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "host/caller_link.h"

namespace kavro::host {

// The largest message a browser may send: a burst of keys, never more.
inline constexpr std::size_t kMaxBrowserMessage = 4096;

class WebLink : public CallerLink, public std::enable_shared_from_this<WebLink> {
 public:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;

  // ping_seconds: a browser quiet that long is pinged, and dropped after as
  // long again without an answer.
  WebLink(boost::beast::tcp_stream stream, int ping_seconds);

  // Completes the handshake of request; done(empty) once open, or
  // done(why) when Beast has refused it (its HTTP answer already sent).
  void Accept(Request request, std::function<void(const std::string&)> done);

  void Start(Events events) override;
  void PauseInput(bool paused) override;
  void Send(std::string_view bytes) override;
  std::size_t Queued() const override { return pending_.size() + in_flight_.size(); }
  void Finish(std::string_view last_words, bool failed, std::function<void()> done) override;
  void Drop() override;

 private:
  void Read();
  void Flush();
  void CloseHandshake();
  void Close();

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::asio::steady_timer deadline_;
  int ping_seconds_;
  Events events_;
  boost::beast::flat_buffer buffer_;
  Request request_;
  std::string pending_;
  std::string in_flight_;
  bool reading_ = false;
  bool paused_ = false;
  bool writing_ = false;
  bool closing_ = false;
  bool closed_ = false;
  bool failed_ = false;
  std::function<void()> finished_;
};

}  // namespace kavro::host
