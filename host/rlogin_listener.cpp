/*
 * Accepts RLogin connections one at a time and gives each a login object that reads its handshake;
 * a whole handshake is checked against the boards table, and a caller who passes goes to the
 * host's callback. Accepting is renewed after each successful wait and whenever a login's place is
 * given back, which restarts it after the cap has stopped it.
 */
#include "host/rlogin_listener.h"

#include <utility>

#include <boost/asio/post.hpp>

#include "host/listener.h"
#include "host/log.h"
#include "host/rlogin_login.h"

namespace kavro::host {

namespace asio = boost::asio;
using boost::system::error_code;
using platform::FileDescriptor;

// The freed callback posts Accept instead of calling it, so that accepting never runs inside a
// token's release, which can come in the middle of a login's teardown.
RloginListener::RloginListener(asio::io_context& io, const Options& opt, const BoardsReload& boards, Take take,
                               const char* name)
    : io_(io),
      opt_(opt),
      boards_(boards),
      take_(std::move(take)),
      acceptor_(Listen(io, opt.rlogin_address, opt.rlogin_port, name)),
      pending_([this] { asio::post(io_, [this] { Accept(); }); }) {}

int RloginListener::port() const { return acceptor_.local_endpoint().port(); }

void RloginListener::Start() { Accept(); }

void RloginListener::Accept() {
  // Past the cap the connections wait in the listen queue: the end of a
  // login starts the accepting again.
  if (stopped_ || accepting_ || pending_.Full()) return;
  accepting_ = true;
  acceptor_.async_wait(asio::ip::tcp::acceptor::wait_read, [this](error_code ec) {
    accepting_ = false;
    if (ec || stopped_) return;
    std::string address;
    FileDescriptor caller = AcceptCaller(acceptor_, &address);
    if (caller.is_open()) {
      auto place = pending_.Take(address);
      if (!place) {
        Refuse(caller, address, "too many calls from your address are still logging in");
      } else {
        // Both callbacks hold the place, so the address's count drops only when the last of them
        // is gone.
        auto login = std::make_shared<RloginLogin>(
            io_, std::move(caller), opt_.login_seconds,
            [this, address, place](FileDescriptor caller, const RloginHandshake& handshake) {
              std::string why;
              const auto who =
                  CheckBoardCaller(boards_.table(), handshake.client_user(), handshake.server_user(), address, &why);
              if (who) why = take_(caller, address, *who, handshake.terminal());
              if (!why.empty()) Refuse(caller, address, why);
            },
            [address, place](const std::string& why) { Log("rlogin: refused %s: %s", address.c_str(), why.c_str()); });
        // Held weakly: the login's own waits keep it alive, and the map only lets Stop reach it.
        logins_[login.get()] = login;
        login->Start();
      }
    }
    // Logins that are over are forgotten as new ones come.
    for (auto it = logins_.begin(); it != logins_.end();) it = it->second.expired() ? logins_.erase(it) : std::next(it);
    Accept();
  });
}

void RloginListener::Refuse(FileDescriptor& caller, const std::string& address, const std::string& why) {
  Log("rlogin: refused %s: %s", address.c_str(), why.c_str());
  if (caller.is_open()) platform::WriteAll(caller.get(), RloginRefusal(why));
  caller.Close();
}

void RloginListener::Stop() {
  // Set before the logins are cancelled: the places they give back post further Accept calls,
  // which must find it set and do nothing.
  stopped_ = true;
  error_code ec;
  acceptor_.close(ec);
  for (auto& [raw, login] : logins_) {
    if (auto alive = login.lock()) alive->Cancel();
  }
  logins_.clear();
}

}  // namespace kavro::host
