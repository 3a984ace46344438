#include "host/queued_link.h"

#include <chrono>
#include <utility>

#include <boost/asio/post.hpp>

namespace kavro::host {

namespace asio = boost::asio;
using boost::system::error_code;

QueuedLink::QueuedLink(const asio::any_io_executor& executor, int stall_seconds)
    : deadline_(executor), stall_(executor), stall_seconds_(stall_seconds) {}

void QueuedLink::Start(Events events) {
  events_ = std::move(events);
  Read();
}

void QueuedLink::PauseInput(bool paused) {
  paused_ = paused;
  Read();
}

void QueuedLink::Send(std::string_view bytes) {
  if (closed_ || finishing_ || bytes.empty()) return;
  pending_.append(bytes);
  Flush();
}

void QueuedLink::Flush() {
  if (closed_ || writing_) return;
  if (pending_.empty()) {
    if (finishing_ && !ending_) {
      ending_ = true;
      AllSent();
    }
    return;
  }
  in_flight_.swap(pending_);
  pending_.clear();
  writing_ = true;
  write_started_ = std::chrono::steady_clock::now();
  Write(in_flight_);
  WatchForStall();
}

void QueuedLink::WatchForStall() {
  // One timer for many writes: it is set again only when it goes off, for
  // the write under way then.
  if (stall_watched_) return;
  stall_watched_ = true;
  stall_.expires_at(write_started_ + std::chrono::seconds(stall_seconds_));
  stall_.async_wait([self = shared_from_this(), this](error_code ec) {
    stall_watched_ = false;
    if (ec || !writing_ || closed_) return;
    if (std::chrono::steady_clock::now() < write_started_ + std::chrono::seconds(stall_seconds_)) {
      WatchForStall();
      return;
    }
    // A caller who takes nothing of it holds up their door for good: the
    // call is over, as at a hang-up.
    auto gone = events_.gone;
    Close();
    if (gone) gone("took none of the door's output for " + std::to_string(stall_seconds_) + " s");
  });
}

void QueuedLink::Written(const error_code& ec) {
  // Only a queue that was full held the door's output back.
  const bool was_full = Queued() >= kCallerQueueLimit;
  writing_ = false;
  in_flight_.clear();
  if (closed_) return;
  // A write that fails is a caller gone; the read side says so.
  if (ec) pending_.clear();
  if (was_full && Queued() < kCallerQueueLimit && events_.drained) events_.drained();
  Flush();
}

void QueuedLink::Finish(std::string_view last_words, bool failed, std::function<void()> done) {
  if (finishing_) return;
  if (closed_) {
    // Gone already: there is nothing to wait for.
    if (done) asio::post(deadline_.get_executor(), std::move(done));
    return;
  }
  pending_.append(last_words);
  finishing_ = true;
  finished_ = std::move(done);
  failed_ = failed;
  events_ = {};
  deadline_.expires_after(std::chrono::seconds(kFinishSeconds));
  deadline_.async_wait([self = shared_from_this()](error_code ec) {
    if (!ec) self->Close();
  });
  Flush();
}

void QueuedLink::Close() {
  if (closed_) return;
  closed_ = true;
  CloseConnection();
  deadline_.cancel();
  stall_.cancel();
  events_ = {};
  if (auto done = std::exchange(finished_, nullptr)) done();
}

void QueuedLink::CloseConnection() {
  error_code ec;
  auto& socket = Socket();
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  socket.close(ec);
}

void QueuedLink::Drop() {
  finished_ = nullptr;
  Close();
}

}  // namespace kavro::host
