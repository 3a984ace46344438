#pragma once
// What telnet and browser callers' links have in common: the bounded queue
// of what goes to the caller and the one write in flight, the last words and
// the deadline for them, and the close. Each kind of link says how it reads
// its caller, how one write goes out, and how its end begins once the queue
// is out.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "host/caller_link.h"

namespace kavro::host {

class QueuedLink : public CallerLink, public std::enable_shared_from_this<QueuedLink> {
 public:
  void Start(Events events) override;
  void PauseInput(bool paused) override;
  void Send(std::string_view bytes) override;
  std::size_t Queued() const override { return pending_.size() + in_flight_.size(); }
  void Finish(std::string_view last_words, bool failed, std::function<void()> done) override;
  void Drop() override;

 protected:
  QueuedLink(const boost::asio::any_io_executor& executor, int stall_seconds);

  // Starts a read of the caller unless one is under way or input is paused.
  virtual void Read() = 0;
  // Starts one write of bytes (which stay put until it is over); Written
  // follows.
  virtual void Write(const std::string& bytes) = 0;
  // Everything queued has gone out after Finish: the link's end begins.
  // The default closes at once.
  virtual void AllSent() { Close(); }
  // The connection underneath, shut down and closed by Close.
  virtual boost::asio::ip::tcp::socket& Socket() = 0;
  // How Close ends the connection; the default shuts Socket down and closes
  // it (a link with a protocol of its own underneath says goodbye in it).
  virtual void CloseConnection();

  void Written(const boost::system::error_code& ec);
  // Closes the connection now; done of Finish runs, no event follows.
  void Close();

  // Finish has been called: the door has nothing more to say.
  bool finishing() const { return finishing_; }
  // The call ended in a fault (a WebSocket closes with 1011).
  bool failed() const { return failed_; }

  Events events_;
  bool paused_ = false;
  bool closed_ = false;

 private:
  void Flush();
  void WatchForStall();

  boost::asio::steady_timer deadline_;
  boost::asio::steady_timer stall_;  // runs while a write is out
  int stall_seconds_;
  bool stall_watched_ = false;
  std::chrono::steady_clock::time_point write_started_;
  std::string pending_;
  std::string in_flight_;
  bool writing_ = false;
  bool finishing_ = false;
  bool ending_ = false;  // AllSent has been called
  bool failed_ = false;
  std::function<void()> finished_;
};

}  // namespace kavro::host
