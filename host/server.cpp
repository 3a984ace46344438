#include "host/server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "host/call_token.h"
#include "host/caller_address.h"
#include "host/listener.h"
#include "host/log.h"
#include "host/rlogin_handshake.h"
#include "host/web_link.h"

namespace kavro::host {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace fs = std::filesystem;
using boost::system::error_code;
using platform::FileDescriptor;

namespace {

// How long the doors have to end after their hang-up when the host stops.
constexpr auto kStopTime = std::chrono::milliseconds(800);

constexpr std::string_view kBusy = "All nodes are busy.\r\n";
constexpr std::string_view kTooMany = "Too many calls from your address at once. Please hang up one first.\r\n";

// The WebSocket subprotocol of a page that can come back to its call; one
// that comes back also offers kCallProtocol.<token>.
constexpr std::string_view kCallProtocol = "kavro-call";

struct CallOffer {
  bool page_can_return = false;  // kCallProtocol was offered
  bool token_shown = false;      // kCallProtocol.<something> was
  std::string token;             // that something, when it is a token
};

// What the page offered in Sec-WebSocket-Protocol.
CallOffer OfferOf(const WebConnection::Request& request) {
  CallOffer offer;
  const auto header = request[beast::http::field::sec_websocket_protocol];
  std::string_view list(header.data(), header.size());
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item == kCallProtocol) {
      offer.page_can_return = true;
    } else if (item.size() > kCallProtocol.size() && item.substr(0, kCallProtocol.size()) == kCallProtocol &&
               item[kCallProtocol.size()] == '.') {
      offer.token_shown = true;
      const std::string_view token = item.substr(kCallProtocol.size() + 1);
      if (WellFormedCallToken(token)) offer.token = std::string(token);
    }
  }
  return offer;
}

void SetSendBuffer(int fd, int bytes) {
  // Zero or less leaves the system's own buffer size. The option belongs to the socket, so later
  // duplicates of the descriptor share it.
  if (bytes > 0) setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

}  // namespace

Server::~Server() { *alive_ = false; }

Server::Server(asio::io_context& io, const Options& opt, const char* name)
    : io_(io),
      opt_(opt),
      stop_signals_(io, SIGTERM, SIGINT),
      child_signals_(io, SIGCHLD),
      tick_(io),
      web_retry_(io),
      admission_(io) {
  // A boards file the host cannot use stops it before any listener opens.
  if (!opt_.boards.empty()) boards_.emplace(io_, opt_.boards, name);
  // A hang-up with no boards file to read again ends the host as a stop
  // does, its doors hung up, rather than leaving them running unwatched.
  if (!boards_) stop_signals_.add(SIGHUP);
  if (opt_.telnet) {
    telnet_.emplace(Listen(io_, opt_.address, opt_.port, name));
    Log("listening on %s:%d, door %s in %s", opt_.address.c_str(), static_cast<int>(telnet_->local_endpoint().port()),
        fs::absolute(opt_.door).c_str(), fs::absolute(opt_.dir).c_str());
  }
  if (opt_.web_port >= 0) {
    web_.emplace(Listen(io_, opt_.web_address, opt_.web_port, name));
    Log("web on %s:%d, page from %s, door %s in %s", opt_.web_address.c_str(),
        static_cast<int>(web_->local_endpoint().port()), opt_.web_root.c_str(), fs::absolute(opt_.door).c_str(),
        fs::absolute(opt_.dir).c_str());
  }
  if (opt_.rlogin_port >= 0) {
    rlogin_.emplace(
        io_, opt_, *boards_,
        [this](FileDescriptor& caller, const std::string& address, const BoardCaller& who,
               const std::string& terminal) {
          return TakeLoggedInCaller(address, [&](Session& session) {
            Log("node %d: rlogin caller %s from %s (terminal %s)", session.node(), who.name.c_str(), address.c_str(),
                Printable(terminal).c_str());
            // The other side may be gone already; its end is noticed later.
            platform::WriteAll(caller.get(), kRloginGoAhead);
            session.StartPlain(std::move(caller), who.name);
          });
        },
        name);
    Log("rlogin on %s:%d, door %s in %s", opt_.rlogin_address.c_str(), rlogin_->port(), fs::absolute(opt_.door).c_str(),
        fs::absolute(opt_.dir).c_str());
  }
  if (opt_.ssh_port >= 0) {
    ssh_.emplace(
        io_, opt_, boards_ ? &*boards_ : nullptr,
        [this](const std::shared_ptr<SshLink>& link, const std::string& address, const SshLink::Login& login) {
          return TakeLoggedInCaller(address, [&](Session& session) {
            Log("node %d: ssh caller %s from %s (%s%s, terminal %s %dx%d)", session.node(), login.name.c_str(),
                address.c_str(), login.board.empty() ? "no board" : "board ", login.board.c_str(),
                login.terminal.empty() ? "none" : login.terminal.c_str(), login.columns, login.rows);
            session.StartPlain(link, login.name);
          });
        },
        name);
    Log("ssh on %s:%d, host key %s (%s), door %s in %s", opt_.ssh_address.c_str(), ssh_->port(),
        ssh_->key_file().c_str(), ssh_->fingerprint().c_str(), fs::absolute(opt_.door).c_str(),
        fs::absolute(opt_.dir).c_str());
  }
}

int Server::Run() {
  stop_signals_.async_wait([this](error_code ec, int) {
    if (!ec) Stop();
  });
  WaitForChildren();
  AcceptTelnet();
  AcceptWeb();
  if (rlogin_) rlogin_->Start();
  if (ssh_) ssh_->Start();
  if (opt_.nonblocking) KeepNonblocking();
  io_.run();
  return 0;
}

void Server::AcceptTelnet() {
  if (!telnet_ || stopping_) return;
  // Waits only for readiness; AcceptCaller then takes the connection. A failed accept just leads
  // to the next wait, while an error or a stop ends the chain.
  telnet_->async_wait(asio::ip::tcp::acceptor::wait_read, [this](error_code ec) {
    if (ec || stopping_) return;
    std::string address;
    platform::FileDescriptor caller = AcceptCaller(*telnet_, &address);
    if (caller.is_open()) TakeTelnetCaller(std::move(caller), address);
    AcceptTelnet();
  });
}

void Server::TakeTelnetCaller(platform::FileDescriptor caller, const std::string& address) {
  SetSendBuffer(caller.get(), opt_.send_buffer);
  const int node = FreeNode();
  // Returning early drops the caller's descriptor, which closes the connection after the message.
  if (node == 0) {
    platform::WriteAll(caller.get(), kBusy);
    return;
  }
  if (opt_.per_address > 0 && CallsFrom(address) >= opt_.per_address) {
    Log("telnet: refused %s: %d calls from that address", address.c_str(), CallsFrom(address));
    platform::WriteAll(caller.get(), kTooMany);
    return;
  }
  NewSession(node, address)->StartTelnet(std::move(caller));
}

void Server::AcceptWeb() {
  if (!web_ || stopping_ || web_accepting_) return;
  // Past the cap new connections wait in the listen queue; the end of one
  // starts the accepting again.
  if (web_connections_ >= kMaxWebConnections) {
    if (!web_full_) Log("web: %d connections at once: new ones wait to be taken", web_connections_);
    web_full_ = true;
    return;
  }
  web_full_ = false;
  web_accepting_ = true;
  web_->async_wait(asio::ip::tcp::acceptor::wait_read, [this](error_code ec) {
    web_accepting_ = false;
    if (ec || stopping_) return;
    std::string address;
    platform::FileDescriptor fd = AcceptCaller(*web_, &address);
    if (!fd.is_open()) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: the connections wait in the queue a moment.
        Log("web: cannot take a connection now: %s", std::strerror(errno));
        web_retry_.expires_after(std::chrono::milliseconds(100));
        web_retry_.async_wait([this](error_code) { AcceptWeb(); });
        return;
      }
    } else {
      TakeWebConnection(std::move(fd), address);
    }
    AcceptWeb();
  });
}

void Server::TakeWebConnection(platform::FileDescriptor fd, const std::string& address) {
  SetSendBuffer(fd.get(), opt_.send_buffer);
  // Each frame goes out as it is made: a key's answer is small, and
  // waiting to fill a segment is latency the caller sees.
  const int one = 1;
  setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  asio::ip::tcp::socket socket(io_);
  error_code assigned;
  socket.assign(web_->local_endpoint().protocol(), fcntl(fd.get(), F_DUPFD_CLOEXEC, 0), assigned);
  if (assigned) return;
  ++web_connections_;
  // The count goes down when the connection is over, whether it became a
  // call or not, and a listener that had stopped taking them starts again.
  auto counted = std::shared_ptr<int>(&web_connections_, [this, alive = alive_](int* count) {
    if (!*alive) return;
    --*count;
    if (web_full_) asio::post(io_, [this] { AcceptWeb(); });
  });
  // A proxy's connections are many browsers': only the cap on all of them
  // holds for it.
  const bool proxy = !opt_.proxy.empty() && address == NormalAddress(opt_.proxy);
  auto take_place = [this, address, proxy]() -> std::shared_ptr<void> {
    return proxy ? std::make_shared<int>(0) : admission_.Take(address);
  };
  auto place = take_place();
  auto connection = std::make_shared<WebConnection>(
      beast::tcp_stream(std::move(socket)), opt_, address,
      [this, counted](const std::string& from, beast::tcp_stream& stream, WebConnection::Request request,
                      std::string* why) { return TakeWebCaller(from, stream, std::move(request), why); },
      take_place, place);
  if (place) {
    connection->Start();
  } else if (admission_.Wait(address, connection)) {
    connection->WaitForPlace();
  } else {
    Log("web: 503 for %s: %d requests from that address are unfinished and %d wait", address.c_str(),
        kMaxUnfinishedPerAddress, kMaxWaitingPerAddress);
    connection->TurnAway();
  }
}

std::string Server::TakeLoggedInCaller(const std::string& address, const std::function<void(Session&)>& start) {
  if (stopping_) return "the board is going down";
  const int node = FreeNode();
  if (node == 0) return "all nodes are busy";
  if (opt_.per_address > 0 && CallsFrom(address) >= opt_.per_address) {
    return "too many calls from " + address + " at once";
  }
  start(*NewSession(node, address));
  return {};
}

int Server::TakeWebCaller(const std::string& address, beast::tcp_stream& stream, WebConnection::Request request,
                          std::string* why) {
  // The close codes of RFC 6455: going away, try again later, policy.
  if (stopping_) {
    *why = "The board is going down.";
    return 1001;
  }
  const CallOffer offer = OfferOf(request);
  if (offer.page_can_return && !offer.token.empty()) {
    if (const int node = CallWithToken(offer.token); node != 0) {
      ResumeCall(node, address, stream, std::move(request));
      return 0;
    }
  }
  // Never the token itself: whoever has it has the call.
  if (offer.page_can_return && offer.token_shown) {
    Log("web: %s showed a call token that belongs to no call: a new call", address.c_str());
  }
  const int node = FreeNode();
  if (node == 0) {
    *why = "All nodes are busy. Please call again later.";
    return 1013;
  }
  if (opt_.per_address > 0 && CallsFrom(address) >= opt_.per_address) {
    *why = "Too many calls from your address at once. Please hang up one first.";
    return 1008;
  }
  auto session = NewSession(node, address);
  auto link = std::make_shared<WebLink>(std::move(stream), opt_.ping_seconds, opt_.stall_seconds);
  const bool can_return = offer.page_can_return;
  link->Accept(std::move(request), can_return ? std::string(kCallProtocol) : std::string(),
               [this, session, link, node, address, can_return](const std::string& refused) {
                 if (!refused.empty()) {
                   Log("web: handshake from %s refused: %s", address.c_str(), refused.c_str());
                   // Nothing was started: the node is free again, and no caller served.
                   if (nodes_.count(node) != 0 && nodes_[node].session == session) nodes_.erase(node);
                   return;
                 }
                 Log("node %d: browser caller from %s", node, address.c_str());
                 session->StartWeb(link, can_return);
               });
  return 0;
}

int Server::CallWithToken(const std::string& token) const {
  // Every call's token is compared, in a time that tells nothing of them.
  int found = 0;
  for (const auto& [node, call] : nodes_) {
    if (SameCallToken(call.session->token(), token)) found = node;
  }
  return found;
}

void Server::ResumeCall(int node, const std::string& address, beast::tcp_stream& stream,
                        WebConnection::Request request) {
  const auto session = nodes_.at(node).session;
  auto link = std::make_shared<WebLink>(std::move(stream), opt_.ping_seconds, opt_.stall_seconds);
  link->Accept(std::move(request), std::string(kCallProtocol),
               [this, session, link, node, address](const std::string& refused) {
                 if (!refused.empty()) {
                   Log("web: handshake from %s refused: %s", address.c_str(), refused.c_str());
                   return;
                 }
                 // The call may have ended during the handshake: the page hears so.
                 if (nodes_.count(node) == 0 || nodes_[node].session != session || session->token().empty()) {
                   link->Finish("", false, [] {});
                   return;
                 }
                 Log("node %d: browser from %s back for its call", node, address.c_str());
                 nodes_[node].address = address;  // the limit per address counts it there now
                 session->Resume(link);
               });
}

int Server::FreeNode() const {
  // With nodes 1 and 3 taken this gives 2.
  for (int node = 1; node <= opt_.nodes; ++node) {
    if (nodes_.count(node) == 0) return node;
  }
  return 0;
}

int Server::CallsFrom(const std::string& address) const {
  int count = 0;
  // Telnet and browser calls count together, including a browser call whose handshake is still
  // under way.
  for (const auto& [node, call] : nodes_) count += call.address == address ? 1 : 0;
  return count;
}

std::shared_ptr<Session> Server::NewSession(int node, const std::string& address) {
  // The first session is caller 1. A refused handshake has still used up its number.
  auto session = std::make_shared<Session>(io_, opt_, node, ++callers_, [this](int ended) { SessionEnded(ended); });
  nodes_[node] = Call{session, address};
  return session;
}

void Server::SessionEnded(int node) {
  nodes_.erase(node);
  // Counts ended calls, not started ones, so the limit lets the last caller finish. A limit of 0
  // means none.
  ++finished_;
  if (opt_.callers > 0 && finished_ >= opt_.callers) Stop();
}

void Server::WaitForChildren() {
  // Several exits can arrive as one SIGCHLD, so every session is asked about its own door instead
  // of trusting the number of signals.
  child_signals_.async_wait([this](error_code ec, int) {
    if (ec || stopping_) return;
    // The map may change as calls end.
    std::vector<std::shared_ptr<Session>> sessions;
    for (const auto& [node, call] : nodes_) sessions.push_back(call.session);
    for (const auto& session : sessions) session->CheckExited();
    WaitForChildren();
  });
}

void Server::KeepNonblocking() {
  tick_.expires_after(std::chrono::milliseconds(50));
  // Stop reuses this timer; setting its new expiry cancels a wait pending here, and the handler
  // then returns without rearming.
  tick_.async_wait([this](error_code ec) {
    if (ec || stopping_) return;
    for (const auto& [node, call] : nodes_) call.session->ReassertNonblocking();
    KeepNonblocking();
  });
}

// Every door is hung up, as a BBS going down does, and given a moment to
// end; the host is gone within a second.
void Server::Stop() {
  if (stopping_) return;
  stopping_ = true;
  error_code ec;
  if (telnet_) telnet_->close(ec);
  if (web_) web_->close(ec);
  web_retry_.cancel();
  if (rlogin_) rlogin_->Stop();
  if (ssh_) ssh_->Stop();
  if (boards_) boards_->Stop();
  stop_signals_.cancel();
  child_signals_.cancel();
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    it->second.session->HangUp();
    it = it->second.session->pid() > 0 ? std::next(it) : nodes_.erase(it);
  }
  ReapWhileStopping(std::chrono::steady_clock::now() + kStopTime);
}

void Server::ReapWhileStopping(std::chrono::steady_clock::time_point deadline) {
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    int status = 0;
    const pid_t pid = it->second.session->pid();
    // WNOHANG keeps the loop running while a door is still ending.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      it->second.session->LogExit(status);
      it = nodes_.erase(it);
    } else {
      ++it;
    }
  }
  // With 800 ms allowed and a look every 10 ms, a door gets at most about 80 looks before SIGKILL.
  // The blocking waitpid then collects the killed process.
  if (!nodes_.empty() && std::chrono::steady_clock::now() >= deadline) {
    for (const auto& [node, call] : nodes_) {
      kill(call.session->pid(), SIGKILL);
      waitpid(call.session->pid(), nullptr, 0);
      Log("node %d: killed", node);
    }
    nodes_.clear();
  }
  if (nodes_.empty()) {
    io_.stop();
    return;
  }
  tick_.expires_after(std::chrono::milliseconds(10));
  tick_.async_wait([this, deadline](error_code) { ReapWhileStopping(deadline); });
}

}  // namespace kavro::host
