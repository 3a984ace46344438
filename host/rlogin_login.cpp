#include "host/rlogin_login.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <utility>

namespace kavro::host {

namespace asio = boost::asio;
using boost::system::error_code;

RloginLogin::RloginLogin(asio::io_context& io, platform::FileDescriptor caller, int deadline_seconds, Done done,
                         Failed failed)
    : caller_(std::move(caller)),
      watch_(io),
      deadline_(io),
      deadline_seconds_(deadline_seconds),
      done_(std::move(done)),
      failed_(std::move(failed)) {}

void RloginLogin::Start() {
  error_code ec;
  watch_.assign(asio::ip::tcp::v6(), fcntl(caller_.get(), F_DUPFD_CLOEXEC, 0), ec);
  if (ec) {
    Fail("cannot watch the connection: " + ec.message());
    return;
  }
  deadline_.expires_after(std::chrono::seconds(deadline_seconds_));
  deadline_.async_wait([self = shared_from_this()](error_code ec) {
    if (ec) return;
    self->Fail("no whole handshake within " + std::to_string(self->deadline_seconds_) + " s");
  });
  Read();
}

void RloginLogin::Read() {
  watch_.async_wait(asio::ip::tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
    if (ec) return;  // cancelled, or the connection is gone: the deadline or a read says so
    // Looked at first and taken only as far as the handshake goes, so that
    // keys sent right after it reach the door. Read until the socket has no
    // more, as the loop's waits see only new arrivals.
    std::array<char, 2 * kMaxRloginField> buffer{};
    for (;;) {
      const ssize_t seen = recv(self->caller_.get(), buffer.data(), buffer.size(), MSG_PEEK | MSG_DONTWAIT);
      if (seen < 0 && errno == EINTR) continue;
      if (seen < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (seen <= 0) {
        self->Fail(seen == 0 ? "the connection closed during the handshake" : "the connection failed");
        return;
      }
      const std::size_t used = self->handshake_.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(seen)));
      if (recv(self->caller_.get(), buffer.data(), used, MSG_DONTWAIT) != static_cast<ssize_t>(used)) {
        self->Fail("the connection failed");
        return;
      }
      if (self->handshake_.failed()) {
        self->Fail(self->handshake_.why());
        return;
      }
      if (self->handshake_.done()) {
        self->Close();
        // The loop's waits made the connection non-blocking (the two handles
        // share it); a door is handed it blocking, as every caller's.
        const int fd = self->caller_.get();
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (auto done = std::exchange(self->done_, nullptr)) done(std::move(self->caller_), self->handshake_);
        return;
      }
    }
    self->Read();
  });
}

void RloginLogin::Fail(const std::string& why) {
  if (!done_) return;
  done_ = nullptr;
  Close();
  if (caller_.is_open()) platform::WriteAll(caller_.get(), RloginRefusal(why));
  caller_.Close();
  if (auto failed = std::exchange(failed_, nullptr)) failed(why);
}

void RloginLogin::Close() {
  error_code ec;
  deadline_.cancel();
  watch_.close(ec);
}

void RloginLogin::Cancel() {
  done_ = nullptr;
  failed_ = nullptr;
  Close();
  caller_.Close();
}

}  // namespace kavro::host
