#pragma once
// One RLogin connection until its handshake is over, on the host's loop:
// the handshake read with a deadline, and only the handshake (what the
// caller sends after it stays on the socket for whoever takes the call).

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "door/platform/file_io.h"
#include "host/rlogin_handshake.h"

namespace kavro::host {

class RloginLogin : public std::enable_shared_from_this<RloginLogin> {
 public:
  // done(caller, handshake) once the handshake is whole; failed(why) when
  // it is malformed or the deadline passes first (the connection is then
  // refused and closed here).
  using Done = std::function<void(platform::FileDescriptor caller, const RloginHandshake& handshake)>;
  using Failed = std::function<void(const std::string& why)>;

  RloginLogin(boost::asio::io_context& io, platform::FileDescriptor caller, int deadline_seconds, Done done,
              Failed failed);
  void Start();
  // The host is going down: closed with no word; neither event follows.
  void Cancel();

 private:
  void Read();
  void Fail(const std::string& why);
  void Close();

  platform::FileDescriptor caller_;
  boost::asio::ip::tcp::socket watch_;  // a second handle on the caller, for the loop's waits
  boost::asio::steady_timer deadline_;
  int deadline_seconds_;
  Done done_;
  Failed failed_;
  RloginHandshake handshake_;
};

}  // namespace kavro::host
