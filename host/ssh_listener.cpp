/*
 * Takes SSH callers in on the event loop and gives each an SshLink of its own. One wait on the
 * listening socket is out at a time: Accept arms it, and its handler takes a caller, claims a
 * place for the address from pending_, starts the link and calls Accept again. While pending_ is
 * full the chain rests, until the callback given to pending_ posts a new Accept. Links are held
 * weakly here, just so that Stop can reach them.
 */
#include "host/ssh_listener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <boost/asio/post.hpp>

#include "host/listener.h"
#include "host/log.h"
#include "host/ssh_host_key.h"

namespace kavro::host {

namespace asio = boost::asio;
using boost::system::error_code;
using platform::FileDescriptor;

namespace {

// The key, or the host stops: a listener without one cannot serve anyone.
ssh_bind BindWithKey(const Options& opt, const char* name, std::string* file, std::string* fingerprint) {
  ssh_init();
  *file = (opt.host_key.empty() ? DefaultHostKeyPath() : opt.host_key).string();
  bool created = false;
  std::string error;
  SshKey key = LoadOrCreateHostKey(*file, &created, &error);
  if (!key) {
    std::fprintf(stderr, "%s: %s\n", name, error.c_str());
    std::exit(1);
  }
  *fingerprint = Fingerprint(key.get());
  if (created) Log("ssh: made the host key %s (%s)", file->c_str(), fingerprint->c_str());
  ssh_bind bind = ssh_bind_new();
  // The bind takes the key over.
  if (bind == nullptr || ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, key.get()) != SSH_OK) {
    std::fprintf(stderr, "%s: libssh does not take the host key %s\n", name, file->c_str());
    std::exit(1);
  }
  (void)key.release();  // the bind's now
  return bind;
}

}  // namespace

SshListener::SshListener(asio::io_context& io, const Options& opt, const BoardsReload* boards, Take take,
                         const char* name)
    : io_(io),
      opt_(opt),
      boards_(boards),
      take_(std::move(take)),
      bind_(BindWithKey(opt, name, &key_file_, &fingerprint_)),
      acceptor_(Listen(io, opt.ssh_address, opt.ssh_port, name)),
      pending_([this] { asio::post(io_, [this] { Accept(); }); }) {}

SshListener::~SshListener() {
  logins_.clear();
  if (bind_ != nullptr) ssh_bind_free(bind_);
}

int SshListener::port() const { return acceptor_.local_endpoint().port(); }

void SshListener::Start() { Accept(); }

void SshListener::Accept() {
  // Start, the wait's handler and pending_'s callback all come here, and accepting_ keeps them to
  // one wait. With pending_ full none is armed, and new callers stay in the kernel's queue.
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
        Log("ssh: refused %s: too many calls from that address are still logging in", address.c_str());
      } else {
        const int one = 1;
        setsockopt(caller.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // What is sent and never acknowledged for two keep-alive rounds
        // ends the connection: a caller whose line went dead hangs up.
        const unsigned timeout_ms = 2000u * static_cast<unsigned>(opt_.ping_seconds);
        // With ping_seconds at 30 this is 60000 ms; at 0 it is 0, which leaves the system's own
        // timeout in force.
        setsockopt(caller.get(), IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout_ms, sizeof timeout_ms);
        auto link = std::make_shared<SshLink>(
            io_, opt_, bind_, std::move(caller), address, boards_, std::move(place),
            [this, address](const std::shared_ptr<SshLink>& link, const SshLink::Login& login) {
              return take_(link, address, login);
            },
            [address](const std::string& why) { Log("ssh: refused %s: %s", address.c_str(), why.c_str()); });
        // A new link may get the address of one already gone; the assignment then replaces the
        // dead entry.
        logins_[link.get()] = link;
        link->Begin();
      }
    }
    // Links that ended since the last wake-up are dropped here, so dead entries do not pile up as
    // callers come.
    for (auto it = logins_.begin(); it != logins_.end();) it = it->second.expired() ? logins_.erase(it) : std::next(it);
    Accept();
  });
}

void SshListener::Stop() {
  // Set before the close, so that neither the wait it aborts nor an Accept already posted arms the
  // socket again.
  stopped_ = true;
  error_code ec;
  acceptor_.close(ec);
  for (auto& [raw, login] : logins_) {
    if (auto alive = login.lock()) alive->Cancel();
  }
  logins_.clear();
}

}  // namespace kavro::host
