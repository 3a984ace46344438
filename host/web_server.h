#pragma once
// One browser's HTTP connection to the web listener: the page's files at /
// and by name, and the WebSocket at /ws handed to the host once its
// handshake passes the origin check.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "host/options.h"

namespace kavro::host {

class WebConnection : public std::enable_shared_from_this<WebConnection> {
 public:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;
  // The host's answer to a WebSocket handshake from address: 0 once it has
  // taken the call (the stream with it), else the WebSocket close code to
  // refuse it with and why, for the caller to read.
  using TakeCall = std::function<int(const std::string& address, boost::beast::tcp_stream& stream, Request request,
                                     std::string* why)>;

  WebConnection(boost::beast::tcp_stream stream, const Options& opt, std::string peer, TakeCall take_call);
  void Start();

 private:
  void Read();
  void Handle(const Request& request);
  void Respond(const Request& request, boost::beast::http::status status, const std::string& content_type,
               std::string body);
  // The browser's address: the peer's, or X-Forwarded-For's last when the
  // peer is the named proxy.
  std::string CallerAddress(const Request& request) const;

  boost::beast::tcp_stream stream_;
  const Options& opt_;
  std::string peer_;
  std::string local_address_;  // the address the browser reached the host at
  TakeCall take_call_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  bool handed_over_ = false;
};

}  // namespace kavro::host
