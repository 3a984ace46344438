#pragma once
// One browser's HTTP connection to the web listener: the page's files at /
// and by name, and the WebSocket at /ws handed to the host once its
// handshake passes the origin check.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "host/options.h"

namespace kavro::host {

// HTTP connections open at once (the page's files, handshakes under way,
// connections waiting for a place), past which the web listener leaves new
// ones in its listen queue.
inline constexpr int kMaxWebConnections = 4096;

class WebConnection : public std::enable_shared_from_this<WebConnection> {
 public:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;
  // The host's answer to a WebSocket handshake from address: 0 once it has
  // taken the call (the stream with it), else the WebSocket close code to
  // refuse it with and why, for the caller to read.
  using TakeCall = std::function<int(const std::string& address, boost::beast::tcp_stream& stream, Request request,
                                     std::string* why)>;

  // A place among the unfinished requests of an address: null when it has
  // none left.
  using TakePlace = std::function<std::shared_ptr<void>()>;

  // place: the connection's place for its first request (already taken).
  WebConnection(boost::beast::tcp_stream stream, const Options& opt, std::string peer, TakeCall take_call,
                TakePlace take_place, std::shared_ptr<void> place);
  void Start();
  // Answers 503 without reading a request: the address has too many
  // unfinished already.
  void TurnAway();
  // No place for a request yet: the connection waits, unread, until Admit,
  // or is turned away when its wait is over.
  void WaitForPlace();
  void Admit(std::shared_ptr<void> place);
  bool waiting() const { return waiting_; }

 private:
  void Read();
  // The end of a connection: nothing more is sent, and what the browser
  // still sends is read (for a moment) so that the close is no reset that
  // could cost it the answer.
  void Linger();
  // At the header deadline the request's read is cut short (the answer is
  // then 408).
  void CutShortAtDeadline();
  void Handle(const Request& request);
  void Respond(const Request& request, boost::beast::http::status status, const std::string& content_type,
               std::string body);
  // body shared with other answers (a file of the page).
  void Respond(const Request& request, boost::beast::http::status status, const std::string& content_type,
               const std::shared_ptr<const std::string>& body);
  // The browser's address: the peer's, or X-Forwarded-For's last when the
  // peer is the named proxy.
  std::string CallerAddress(const Request& request) const;

  boost::beast::tcp_stream stream_;
  const Options& opt_;
  std::string peer_;
  std::string local_address_;  // the address the browser reached the host at
  TakeCall take_call_;
  TakePlace take_place_;
  std::shared_ptr<void> place_;  // held while a request comes in
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  bool handed_over_ = false;
  bool lingering_ = false;
  // The request's line and headers must come before this fires; it cuts
  // the read short, so that the answer (408) can still go out.
  boost::asio::steady_timer header_deadline_;
  bool timed_out_ = false;
  bool reading_header_ = false;
  bool waiting_ = false;
  bool first_request_ = true;
  std::chrono::steady_clock::time_point first_deadline_;
};

}  // namespace kavro::host
