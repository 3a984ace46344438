/*
 * Relays bytes between an already connected socket and the callbacks in Events, all from Asio
 * completion handlers. Start installs the callbacks and begins the first read; each read hands its
 * bytes on and begins the next unless input is paused. Output gathers in pending_ and leaves one
 * write at a time. After Finish, Close runs when the queue is empty or the deadline passes,
 * whichever comes first. Each handler keeps the link alive through shared_from_this, so a
 * shared_ptr must own it before Start.
 */
#include "host/telnet_link.h"

#include <chrono>
#include <utility>

#include <boost/asio/write.hpp>

namespace kavro::host {

namespace asio = boost::asio;
using boost::system::error_code;

TelnetLink::TelnetLink(asio::io_context& io, int fd) : socket_(io), deadline_(io) {
  error_code ec;
  socket_.assign(asio::ip::tcp::v4(), fd, ec);
  // What the host relays goes out as it comes, as the door's own writes do.
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);
}

void TelnetLink::Start(Events events) {
  events_ = std::move(events);
  Read();
}

void TelnetLink::Read() {
  if (closed_ || reading_ || paused_) return;
  reading_ = true;
  socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](error_code ec, std::size_t n) {
    self->reading_ = false;
    if (self->closed_) return;
    if (ec) {
      if (self->events_.gone) self->events_.gone(ec.message());
      return;
    }
    if (self->events_.input) self->events_.input(std::string_view(self->buffer_.data(), n));
    self->Read();
  });
}

void TelnetLink::PauseInput(bool paused) {
  paused_ = paused;
  Read();
}

void TelnetLink::Send(std::string_view bytes) {
  if (closed_) return;
  pending_.append(bytes);
  Flush();
}

void TelnetLink::Flush() {
  if (closed_ || writing_) return;
  if (pending_.empty()) {
    if (finished_) Close();
    return;
  }
  // Asio needs the bytes of a running write to stay put, so in_flight_ is left alone until the
  // handler clears it. If "cd" is sent while "ab" is going out, it waits in pending_ for the
  // handler's Flush.
  in_flight_.swap(pending_);
  pending_.clear();
  writing_ = true;
  asio::async_write(socket_, asio::buffer(in_flight_), [self = shared_from_this()](error_code ec, std::size_t) {
    self->writing_ = false;
    self->in_flight_.clear();
    if (self->closed_) return;
    // A write that fails is a caller gone; the read side says so.
    if (ec) self->pending_.clear();
    if (self->Queued() < kCallerQueueLimit && self->events_.drained) self->events_.drained();
    self->Flush();
  });
}

void TelnetLink::Finish(std::string_view last_words, bool /*failed*/, std::function<void()> done) {
  finished_ = std::move(done);
  events_ = {};
  paused_ = true;
  deadline_.expires_after(std::chrono::seconds(kFinishSeconds));
  deadline_.async_wait([self = shared_from_this()](error_code ec) {
    if (!ec) self->Close();
  });
  pending_.append(last_words);
  Flush();
}

void TelnetLink::Close() {
  if (closed_) return;
  closed_ = true;
  error_code ec;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  socket_.close(ec);
  deadline_.cancel();
  events_ = {};
  // finished_ is emptied before the call, so done runs at most once.
  if (auto done = std::exchange(finished_, nullptr)) done();
}

void TelnetLink::Drop() {
  finished_ = nullptr;
  Close();
}

}  // namespace kavro::host
