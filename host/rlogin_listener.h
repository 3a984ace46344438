#pragma once
// The RLogin listener (--rlogin): boards send their callers here. Each
// connection's handshake is read with a deadline and checked against the
// boards file; a caller who passes is handed to the host with the name the
// lists show, anyone else gets a one-line refusal and the connection closed,
// with nothing started.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "door/platform/file_io.h"
#include "host/board_caller.h"
#include "host/boards_reload.h"
#include "host/options.h"
#include "host/pending_logins.h"

namespace kavro::host {

class RloginLogin;

class RloginListener {
 public:
  // take(caller, address, who) starts the call (caller moved from), or
  // returns why it cannot (the node count, the per-address limit).
  using Take = std::function<std::string(platform::FileDescriptor& caller, const std::string& address,
                                         const BoardCaller& who, const std::string& terminal)>;

  RloginListener(boost::asio::io_context& io, const Options& opt, const BoardsReload& boards, Take take,
                 const char* name);
  int port() const;
  void Start();
  // Closes the listener and every connection still logging in.
  void Stop();

 private:
  void Accept();
  void Refuse(platform::FileDescriptor& caller, const std::string& address, const std::string& why);

  boost::asio::io_context& io_;
  const Options& opt_;
  const BoardsReload& boards_;
  Take take_;
  boost::asio::ip::tcp::acceptor acceptor_;
  PendingLogins pending_;
  std::map<RloginLogin*, std::weak_ptr<RloginLogin>> logins_;
  bool stopped_ = false;
  bool accepting_ = false;
};

}  // namespace kavro::host
