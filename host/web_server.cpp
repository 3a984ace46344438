/*
 * Runs one HTTP connection as a chain of asynchronous steps: Read takes a place and parses a
 * request, Handle picks the answer, and Respond sends it, then goes back to Read or ends in
 * Linger. A WebSocket handshake leaves the chain, because its stream moves to whoever takes or
 * refuses the call. The place is held only while a request is coming in, not while the answer goes
 * out. One timer, header_deadline_, bounds first the wait for a place and then the read. Each
 * pending handler holds a shared_ptr to the connection, which keeps it alive between steps.
 */
#include "host/web_server.h"

#include <chrono>
#include <utility>

#include <boost/beast/http/read.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "host/caller_address.h"
#include "host/log.h"
#include "host/origin.h"
#include "host/web_admission.h"
#include "host/web_files.h"
#include "host/web_link.h"

namespace kavro::host {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using boost::system::error_code;

namespace {

// A request is a line and some headers: no browser needs more.
constexpr std::uint32_t kHeaderLimit = 8 * 1024;
// A longer body makes the read fail, which is answered with 400.
constexpr std::uint64_t kBodyLimit = 1024;
// A request's line and headers come within this, or the connection is let
// go; a browser sends them at once.
constexpr auto kHeaderTime = std::chrono::seconds(10);
// The longest an answer may take to go out.
constexpr auto kWriteTime = std::chrono::seconds(30);
// What a closing connection waits for the browser's side of the close.
constexpr auto kLingerTime = std::chrono::seconds(2);
// The largest of the page's files (xterm.js is a few hundred kB).
constexpr std::size_t kMaxFile = std::size_t{16} * 1024 * 1024;

constexpr const char* kMissingPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>KAVRO</title></head>\n"
    "<body><h1>The page is missing</h1>\n"
    "<p>This door host has no terminal page to serve: it was built without npm, so the page's "
    "files were not made. Telnet callers are served as ever.</p></body></html>\n";

// Copies nothing: the result is valid only while the request it came from lives.
std::string_view View(beast::string_view text) { return {text.data(), text.size()}; }

// A call refused by policy (the page's site, the caller's address).
constexpr std::uint16_t kCloseRefused = 1008;
constexpr std::string_view kNotThisBoard = "This is not this board's page.";

}  // namespace

// opt is kept by reference and must outlive the connection. The first request's time starts here,
// not at Start or Admit.
WebConnection::WebConnection(beast::tcp_stream stream, const Options& opt, std::string peer, TakeCall take_call,
                             TakePlace take_place, std::shared_ptr<void> place)
    : stream_(std::move(stream)),
      opt_(opt),
      peer_(std::move(peer)),
      take_call_(std::move(take_call)),
      take_place_(std::move(take_place)),
      place_(std::move(place)),
      header_deadline_(stream_.get_executor()),
      first_deadline_(std::chrono::steady_clock::now() + kHeaderTime) {
  boost::system::error_code ec;
  const auto local = stream_.socket().local_endpoint(ec);
  // On failure local_address_ stays empty, and HostAllowed is given it that way.
  if (!ec) local_address_ = NormalAddress(local.address().to_string());
}

// Separate from the constructor because Read calls shared_from_this, which needs a shared_ptr to
// own the object already.
void WebConnection::Start() { Read(); }

// No request has been read, so an empty one stands in to give Respond the version (11 is HTTP/1.1)
// and no keep-alive.
void WebConnection::TurnAway() {
  Request request;
  request.version(11);
  request.keep_alive(false);
  Respond(request, http::status::service_unavailable, "text/plain; charset=utf-8",
          "Too many unfinished requests from your address. Please try again in a moment.\n");
}

void WebConnection::WaitForPlace() {
  waiting_ = true;
  header_deadline_.expires_at(first_deadline_);
  header_deadline_.async_wait([self = shared_from_this()](error_code ec) {
    // A timer that has already fired cannot be cancelled, so Admit may run before this handler
    // does; waiting_ tells which of the two came first.
    if (ec || !self->waiting_) return;
    self->waiting_ = false;
    Log("web: 503 for %s: no place for its request within %d s (%d of that address's are unfinished)",
        self->peer_.c_str(), static_cast<int>(kHeaderTime.count()), kMaxUnfinishedPerAddress);
    self->TurnAway();
  });
}

void WebConnection::Admit(std::shared_ptr<void> place) {
  // Too late, the connection was turned away: the token is dropped with the argument, which gives
  // the place back.
  if (!waiting_) return;
  waiting_ = false;
  header_deadline_.cancel();
  place_ = std::move(place);
  Read();
}

void WebConnection::Read() {
  // A connection kept alive between requests takes a place again.
  if (!place_) place_ = take_place_();
  if (!place_) {
    Linger();
    return;
  }
  // A Beast parser reads a single message, so each request gets a new one. buffer_ is not cleared,
  // as it may already hold the start of the next request.
  parser_.emplace();
  parser_->header_limit(kHeaderLimit);
  parser_->body_limit(kBodyLimit);
  // Lifts the limit the last answer set. If it ran out during this read, the stream would close
  // the socket and no 408 could be sent.
  stream_.expires_never();
  timed_out_ = false;
  // The first request's time runs from the connection's start, whatever it
  // waited for its place; a request kept alive for has its own.
  if (first_request_) {
    // A connection that waited 4 s for its place has 6 s of the 10 left to send its request.
    header_deadline_.expires_at(first_deadline_);
    first_request_ = false;
  } else {
    header_deadline_.expires_after(kHeaderTime);
  }
  // Stays set until the whole message is in, so the deadline covers a body as well as the headers.
  reading_header_ = true;
  CutShortAtDeadline();
  http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
    self->reading_header_ = false;
    self->header_deadline_.cancel();
    // Given back before the answer is sent, so a browser that reads slowly holds no place.
    self->place_.reset();
    Request empty;
    empty.version(11);
    empty.keep_alive(false);
    if (ec == http::error::end_of_stream) {
      self->Linger();
      return;
    }
    // Must come before the general error test: the cancelled read also ends in an error, which
    // would be answered with 400.
    if (self->timed_out_) {
      // Only a request that had begun is answered: an idle connection kept
      // alive is simply closed.
      if (self->buffer_.size() > 0 || self->parser_->got_some()) {
        Log("web: 408 for %s: no whole request within %d s", self->peer_.c_str(),
            static_cast<int>(kHeaderTime.count()));
        self->Respond(empty, http::status::request_timeout, "text/plain; charset=utf-8", "Request timeout.\n");
      } else {
        self->Linger();
      }
      return;
    }
    if (ec) {
      // Not HTTP, or too long: answered once, and the connection closed.
      Log("web: bad request from %s: %s", self->peer_.c_str(), ec.message().c_str());
      self->Respond(empty, http::status::bad_request, "text/plain; charset=utf-8", "Bad request.\n");
      return;
    }
    self->Handle(self->parser_->release());
  });
}

void WebConnection::CutShortAtDeadline() {
  header_deadline_.async_wait([self = shared_from_this()](error_code ec) {
    // The read's handler clears reading_header_ and cancels the timer, which ends the chain of
    // retries.
    if (ec || !self->reading_header_) return;
    self->timed_out_ = true;
    error_code ignored;
    self->stream_.socket().cancel(ignored);
    // A cancel between two of the read's own reads cancels nothing: again
    // in a moment, until the read is over.
    self->header_deadline_.expires_after(std::chrono::milliseconds(50));
    self->CutShortAtDeadline();
  });
}

void WebConnection::Linger() {
  // The send side is shut down and the limit set on the first pass only, so a browser that keeps
  // sending cannot stretch the 2 s.
  if (!lingering_) {
    lingering_ = true;
    error_code ignored;
    stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLingerTime);
  }
  buffer_.clear();
  // The bytes are never committed to buffer_, so each pass writes over the same space.
  stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](error_code ec, std::size_t) {
    if (!ec) {
      self->Linger();  // more, read and dropped
      return;
    }
    // Reached at the browser's close, at the time limit or on any other error.
    self->stream_.close();
  });
}

std::string WebConnection::CallerAddress(const Request& request) const {
  // Any client can write an X-Forwarded-For, so it counts only from the named proxy. peer_ is
  // compared as it was passed in and has to be in NormalAddress's form to match.
  if (opt_.proxy.empty() || peer_ != NormalAddress(opt_.proxy)) return peer_;
  std::vector<std::string_view> lines;
  // The field may be repeated; all its lines are passed on in the order they came.
  const auto [first, last] = request.equal_range("X-Forwarded-For");
  for (auto field = first; field != last; ++field) lines.push_back(View(field->value()));
  const std::string forwarded = ForwardedAddress(lines);
  if (forwarded.empty() && !lines.empty()) {
    Log("web: the proxy %s sent an X-Forwarded-For with no address last; the call counts as the proxy's",
        peer_.c_str());
  }
  return forwarded.empty() ? peer_ : forwarded;
}

void WebConnection::Handle(const Request& request) {
  const std::string target(request.target());
  // "/ws?x=1" counts as "/ws"; without a '?' the find gives npos and the whole target is kept.
  const std::string path = target.substr(0, target.find('?'));
  const std::string address = CallerAddress(request);
  if (path == "/ws") {
    if (!websocket::is_upgrade(request) || request[http::field::sec_websocket_key].empty()) {
      Log("web: 400 for %s: not a WebSocket handshake", address.c_str());
      Respond(request, http::status::bad_request, "text/plain; charset=utf-8",
              "This is the address of the door's WebSocket.\n");
      return;
    }
    // Refused calls are answered in the WebSocket's close, which the page
    // shows; nothing is started for them.
    const auto refuse = [&](std::uint16_t code, const std::string& reason, const std::string& logged) {
      Log("web: refused %s: %s", address.c_str(), logged.c_str());
      handed_over_ = true;
      RefuseWebCall(std::move(stream_), request, code, reason);
    };
    const std::string_view host = View(request[http::field::host]);
    if (!HostAllowed(host, local_address_, opt_.host_names)) {
      refuse(kCloseRefused, std::string(kNotThisBoard),
             "Host " + std::string(host) + " is not a name of this host (--host-name)");
      return;
    }
    const std::string_view origin = View(request[http::field::origin]);
    // Browsers send an Origin with each WebSocket handshake; a client that sends none is let
    // through to take_call_.
    if (!origin.empty() && !OriginAllowed(origin, host, opt_.origins)) {
      refuse(kCloseRefused, std::string(kNotThisBoard), "a page from origin " + std::string(origin));
      return;
    }
    std::string why;
    // The request goes in as a copy and the stream by reference, so on a refusal both are still
    // here for the close.
    const int refused = take_call_(address, stream_, request, &why);
    if (refused == 0) {
      handed_over_ = true;
      return;
    }
    refuse(static_cast<std::uint16_t>(refused), why, why);
    return;
  }
  // HEAD is refused too. As the status is not 200, Respond also ends the connection.
  if (request.method() != http::verb::get) {
    Respond(request, http::status::method_not_allowed, "text/plain; charset=utf-8", "Only GET is served here.\n");
    return;
  }
  const auto file = WebFile(opt_.web_root, target);
  std::shared_ptr<const std::string> body;
  // Null for a file that cannot be read or is over kMaxFile, which is then answered like one that
  // does not exist.
  if (file) body = SharedWebFile(*file, kMaxFile);
  if (!body) {
    if (path == "/") {
      Log("web: the page is missing (no index.html in %s)", opt_.web_root.c_str());
      Respond(request, http::status::not_found, "text/html; charset=utf-8", kMissingPage);
    } else {
      Respond(request, http::status::not_found, "text/plain; charset=utf-8", "Not found.\n");
    }
    return;
  }
  Respond(request, http::status::ok, ContentType(*file), body);
}

void WebConnection::Respond(const Request& request, http::status status, const std::string& content_type,
                            std::string body) {
  Respond(request, status, content_type, std::make_shared<const std::string>(std::move(body)));
}

// Sends one answer and decides what follows: only a 200 to a request that allows it keeps the
// connection, and the rest go to Linger.
void WebConnection::Respond(const Request& request, http::status status, const std::string& content_type,
                            const std::shared_ptr<const std::string>& body) {
  auto response = std::make_shared<http::response<http::span_body<const char>>>(status, request.version());
  response->set(http::field::server, "kavro-host");
  response->set(http::field::content_type, content_type);
  response->set(http::field::cache_control, "no-cache");
  response->set("X-Content-Type-Options", "nosniff");
  const bool keep_alive = request.keep_alive() && status == http::status::ok;
  response->keep_alive(keep_alive);
  // The answer goes out of the bytes where they are, kept until it is sent.
  response->body() = beast::span<const char>(body->data(), body->size());
  // Sets Content-Length from the span, so the body must be in place first.
  response->prepare_payload();
  // One limit for the whole answer: a file of 16 MiB has to go out at about 560 kB a second.
  stream_.expires_after(kWriteTime);
  // The write refers to the response and the response to the body's bytes, so the handler holds
  // both until it is done.
  http::async_write(stream_, *response,
                    [self = shared_from_this(), response, body, keep_alive](error_code ec, std::size_t) {
                      if (ec) {
                        self->stream_.close();
                        return;
                      }
                      if (!keep_alive) {
                        self->Linger();
                        return;
                      }
                      self->Read();
                    });
}

}  // namespace kavro::host
