#pragma once
// The whole door host on event loops (its own, and kCallLoops that relay the
// calls): the telnet and web listeners, the
// nodes and their calls, the limits, and the end (after --callers callers,
// or at SIGTERM or SIGINT, within a second whatever the callers do).

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/session.h"
#include "host/web_server.h"

namespace kavro::host {

// The loops the calls are relayed on, each run by a thread of its own: a
// door's answer to a key costs the host a send or more to its caller, and
// when many callers press a key at once, their answers go out side by side
// rather than one after another. Each loop is one thread, so a call's
// handlers never run at once and a loop needs no locks of its own.
inline constexpr int kCallLoops = 4;

struct CallLoops {
  CallLoops();
  // They outlive the host's own loop, whose pending handlers may hold calls.
  std::vector<std::unique_ptr<boost::asio::io_context>> loops;
};

class Server {
 public:
  Server(boost::asio::io_context& io, CallLoops& calls, const Options& opt, const char* name);
  // Serves until the end; the program's exit code.
  int Run();

 private:
  struct Call {
    std::shared_ptr<Session> session;
    std::string address;
  };

  void AcceptTelnet();
  void AcceptWeb();
  void TakeTelnetCaller(platform::FileDescriptor caller, const std::string& address);
  int TakeWebCaller(const std::string& address, boost::beast::tcp_stream& stream, WebConnection::Request request,
                    std::string* why);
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
  // Everything of the host's own (listeners, nodes, signals, the start of
  // each call) runs on io_, one thread.
  CallLoops& calls_;
  const Options& opt_;
  std::optional<boost::asio::ip::tcp::acceptor> telnet_;
  std::optional<boost::asio::ip::tcp::acceptor> web_;
  boost::asio::signal_set stop_signals_;
  boost::asio::signal_set child_signals_;
  boost::asio::steady_timer tick_;
  std::map<int, Call> nodes_;  // by node number
  int callers_ = 0;
  int finished_ = 0;
  bool stopping_ = false;
  int web_connections_ = 0;
};

}  // namespace kavro::host
