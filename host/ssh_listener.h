#pragma once
// The SSH listener (--ssh): callers by SSH, a caller's own or sent by a
// board, each logged in by an SshLink and handed to the host once they ask
// for a shell. The host key is made or loaded before the listener opens.

#include <libssh/server.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "host/boards_reload.h"
#include "host/options.h"
#include "host/pending_logins.h"
#include "host/ssh_link.h"

namespace kavro::host {

class SshListener {
 public:
  // take(link, address, login): "" once the call has started, else why not.
  using Take = std::function<std::string(const std::shared_ptr<SshLink>& link, const std::string& address,
                                         const SshLink::Login& login)>;

  // Exits 1 with a message (name: the program's) when the host key cannot
  // be made or used, or the listener cannot open.
  SshListener(boost::asio::io_context& io, const Options& opt, const BoardsReload* boards, Take take, const char* name);
  ~SshListener();
  SshListener(const SshListener&) = delete;
  SshListener& operator=(const SshListener&) = delete;

  int port() const;
  const std::string& fingerprint() const { return fingerprint_; }
  const std::string& key_file() const { return key_file_; }
  void Start();
  // Closes the listener and every connection still logging in.
  void Stop();

 private:
  void Accept();

  boost::asio::io_context& io_;
  const Options& opt_;
  const BoardsReload* boards_;
  Take take_;
  std::string key_file_;
  std::string fingerprint_;
  ssh_bind bind_ = nullptr;  // after the two it fills in
  boost::asio::ip::tcp::acceptor acceptor_;
  PendingLogins pending_;
  std::map<SshLink*, std::weak_ptr<SshLink>> logins_;
  bool stopped_ = false;
  bool accepting_ = false;
};

}  // namespace kavro::host
