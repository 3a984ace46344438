#pragma once
// Which of the web listener's connections may send their request now. One
// address may have kMaxUnfinishedPerAddress requests coming in at once; its
// further connections wait, unread, in the order they came, until one of
// its places is free (a browser's requests come whole at once, so a burst
// from one address goes through in turn), or until their wait is over;
// past kMaxWaitingPerAddress waiting, a new one is turned away at once. So
// one address that sends slowly holds only its own places, and the rest of
// the listener's connections are everyone else's.

#include <deque>
#include <map>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

namespace kavro::host {

class WebConnection;

inline constexpr int kMaxUnfinishedPerAddress = 16;
inline constexpr int kMaxWaitingPerAddress = 1024;

class WebAdmission {
 public:
  explicit WebAdmission(boost::asio::io_context& io);
  ~WebAdmission();
  WebAdmission(const WebAdmission&) = delete;
  WebAdmission& operator=(const WebAdmission&) = delete;

  // A place for one request from address, given back when the token goes;
  // null when the address has all its places.
  std::shared_ptr<void> Take(const std::string& address);
  // The connection waits for a place of address, and is admitted when one
  // is free; false when the address has its most waiting already.
  bool Wait(const std::string& address, const std::shared_ptr<WebConnection>& connection);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kavro::host
