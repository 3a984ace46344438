#pragma once
// The whole door host on one event loop: the telnet and web listeners, the
// nodes and their calls, the limits, and the end (after --callers callers,
// or at SIGTERM or SIGINT, within a second whatever the callers do).

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "host/board_caller.h"
#include "host/boards_reload.h"
#include "host/options.h"
#include "host/rlogin_listener.h"
#include "host/session.h"
#include "host/ssh_listener.h"
#include "host/web_admission.h"
#include "host/web_server.h"

namespace kavro::host {

class Server {
 public:
  Server(boost::asio::io_context& io, const Options& opt, const char* name);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // Serves until the end; the program's exit code.
  int Run();

 private:
  struct Call {
    std::shared_ptr<Session> session;
    std::string address;
  };

  void AcceptTelnet();
  void AcceptWeb();
  void TakeWebConnection(platform::FileDescriptor fd, const std::string& address);
  void TakeTelnetCaller(platform::FileDescriptor caller, const std::string& address);
  // A caller who has logged in (RLogin, SSH): start(session) on a free
  // node, or why not.
  std::string TakeLoggedInCaller(const std::string& address, const std::function<void(Session&)>& start);
  int TakeWebCaller(const std::string& address, boost::beast::tcp_stream& stream, WebConnection::Request request,
                    std::string* why);
  // The node of the call whose token a page showed; 0 when none has it.
  int CallWithToken(const std::string& token) const;
  void ResumeCall(int node, const std::string& address, boost::beast::tcp_stream& stream,
                  WebConnection::Request request);
  // The lowest free node; 0 when all are busy.
  int FreeNode() const;
  int CallsFrom(const std::string& address) const;
  std::shared_ptr<Session> NewSession(int node, const std::string& address);
  void SessionEnded(int node);
  void WaitForChildren();
  void KeepNonblocking();
  void Stop();
  void ReapWhileStopping(std::chrono::steady_clock::time_point deadline);

  boost::asio::io_context& io_;
  const Options& opt_;
  std::optional<boost::asio::ip::tcp::acceptor> telnet_;
  std::optional<boost::asio::ip::tcp::acceptor> web_;
  std::optional<BoardsReload> boards_;
  std::optional<RloginListener> rlogin_;
  std::optional<SshListener> ssh_;
  boost::asio::signal_set stop_signals_;
  boost::asio::signal_set child_signals_;
  boost::asio::steady_timer tick_;
  std::map<int, Call> nodes_;  // by node number
  int callers_ = 0;
  int finished_ = 0;
  bool stopping_ = false;
  // HTTP connections open, and whether the web listener has stopped taking
  // more; alive_ goes false with the server, for handlers that outlive it.
  int web_connections_ = 0;
  bool web_full_ = false;
  bool web_accepting_ = false;
  boost::asio::steady_timer web_retry_;
  WebAdmission admission_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kavro::host
