#include "host/ssh_link.h"

#include <fcntl.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include <boost/asio/post.hpp>

#include "host/board_caller.h"
#include "host/log.h"

namespace kavro::host {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// The most written to the channel at once: a full screen.
constexpr std::size_t kWriteChunk = std::size_t{32} * 1024;
// Rounds of libssh's work per wake-up before others get their turn.
constexpr int kRoundsPerWake = 16;

SshLink* From(void* userdata) { return static_cast<SshLink*>(userdata); }

}  // namespace

SshLink::SshLink(asio::io_context& io, const Options& opt, ssh_bind bind, platform::FileDescriptor caller,
                 std::string address, const BoardsReload* boards, std::shared_ptr<void> place, Ready ready,
                 Failed failed)
    : QueuedLink(io.get_executor(), opt.stall_seconds),
      io_(io),
      opt_(opt),
      address_(std::move(address)),
      boards_(boards),
      place_(std::move(place)),
      ready_(std::move(ready)),
      failed_(std::move(failed)),
      session_(ssh_new()),
      watch_(io),
      login_deadline_(io),
      keep_alive_(io) {
  // libssh owns a handle of its own on the connection, and closes it.
  const int fd = fcntl(caller.get(), F_DUPFD_CLOEXEC, 0);
  if (session_ == nullptr || fd < 0 || ssh_bind_accept_fd(bind, session_, fd) != SSH_OK) {
    if (fd >= 0 && session_ == nullptr) ::close(fd);
    return;
  }
  error_code ec;
  watch_.assign(asio::ip::tcp::v6(), fcntl(fd, F_DUPFD_CLOEXEC, 0), ec);
  ssh_set_blocking(session_, 0);
  ssh_callbacks_init(&server_callbacks_);
  server_callbacks_.userdata = this;
  server_callbacks_.auth_none_function = &SshLink::AuthNone;
  server_callbacks_.auth_password_function = &SshLink::AuthPassword;
  server_callbacks_.channel_open_request_session_function = &SshLink::OpenChannel;
  ssh_set_server_callbacks(session_, &server_callbacks_);
  // What a client is told it may try once "none" is refused: only a
  // board's callers are, and they give the board's secret.
  ssh_set_auth_methods(session_, SSH_AUTH_METHOD_PASSWORD);
  ssh_callbacks_init(&channel_callbacks_);
  channel_callbacks_.userdata = this;
  channel_callbacks_.channel_pty_request_function = &SshLink::PtyRequest;
  channel_callbacks_.channel_shell_request_function = &SshLink::ShellRequest;
  channel_callbacks_.channel_exec_request_function = &SshLink::ExecRequest;
  channel_callbacks_.channel_pty_window_change_function = &SshLink::WindowChange;
  channel_callbacks_.channel_data_function = &SshLink::Data;
  channel_callbacks_.channel_eof_function = &SshLink::Eof;
  channel_callbacks_.channel_close_function = &SshLink::ChannelClosed;
}

SshLink::~SshLink() {
  if (event_ != nullptr) {
    ssh_event_remove_session(event_, session_);
    ssh_event_free(event_);
  }
  if (session_ != nullptr) ssh_free(session_);
}

void SshLink::Begin() {
  if (!watch_.is_open()) {
    Fail("cannot take the connection in");
    return;
  }
  login_deadline_.expires_after(std::chrono::seconds(opt_.login_seconds));
  login_deadline_.async_wait([self = Self()](error_code ec) {
    if (!ec && self->phase_ != Phase::kCall) {
      self->Fail("no login within " + std::to_string(self->opt_.login_seconds) + " s");
    }
  });
  Pump();
}

void SshLink::Cancel() {
  ready_ = nullptr;
  failed_ = nullptr;
  Close();
}

bool SshLink::BoardUser(const std::string& user) const {
  const auto tagged = SplitTaggedName(user);
  return tagged && boards_ != nullptr && boards_->table().Find(tagged->tag) != nullptr;
}

int SshLink::AuthNone(ssh_session, const char* user, void* userdata) {
  SshLink* self = From(userdata);
  // A board's caller proves the board with its secret, as the password.
  if (self->BoardUser(user)) return SSH_AUTH_DENIED;
  self->login_.name = CleanPlayerName(user).substr(0, kListNameWidth);
  self->login_.board.clear();
  self->authenticated_ = true;
  return SSH_AUTH_SUCCESS;
}

int SshLink::AuthPassword(ssh_session session, const char* user, const char* password, void* userdata) {
  SshLink* self = From(userdata);
  // A caller of the host's own has no password to give: whatever comes is
  // taken, as a public board's login takes it.
  if (!self->BoardUser(user)) return AuthNone(session, user, userdata);
  std::string why;
  const auto who = CheckBoardCaller(self->boards_->table(), password, user, self->address_, &why);
  if (!who) {
    // A board sends its secret, it does not guess: one wrong is the end.
    self->Fail(why);
    return SSH_AUTH_DENIED;
  }
  self->login_.name = who->name;
  self->login_.board = who->board;
  self->authenticated_ = true;
  return SSH_AUTH_SUCCESS;
}

ssh_channel SshLink::OpenChannel(ssh_session session, void* userdata) {
  SshLink* self = From(userdata);
  // One call a connection.
  if (self->channel_ != nullptr || !self->authenticated_) return nullptr;
  self->channel_ = ssh_channel_new(session);
  if (self->channel_ != nullptr) ssh_set_channel_callbacks(self->channel_, &self->channel_callbacks_);
  return self->channel_;
}

int SshLink::PtyRequest(ssh_session, ssh_channel, const char* term, int columns, int rows, int, int, void* userdata) {
  SshLink* self = From(userdata);
  self->login_.terminal = Printable(std::string(term).substr(0, 64));
  self->login_.columns = columns;
  self->login_.rows = rows;
  return 0;
}

int SshLink::ShellRequest(ssh_session, ssh_channel, void* userdata) {
  SshLink* self = From(userdata);
  if (self->shell_asked_) return 1;
  self->shell_asked_ = true;  // the call starts once libssh has answered
  return 0;
}

int SshLink::ExecRequest(ssh_session session, ssh_channel channel, const char*, void* userdata) {
  // The door is what this host runs, whatever the command.
  return ShellRequest(session, channel, userdata);
}

int SshLink::WindowChange(ssh_session, ssh_channel, int columns, int rows, int, int, void* userdata) {
  // The door draws 80 x 25 whatever the window; the change is taken.
  SshLink* self = From(userdata);
  self->login_.columns = columns;
  self->login_.rows = rows;
  return 0;
}

int SshLink::Data(ssh_session, ssh_channel, void* data, uint32_t length, int, void* userdata) {
  SshLink* self = From(userdata);
  // What is not taken stays with libssh, which then holds back the
  // caller's window: keys wait there until the door can take them.
  if (self->phase_ != Phase::kCall || self->paused_ || !self->events_.input || self->gone_) return 0;
  self->events_.input(std::string_view(static_cast<const char*>(data), length));
  return static_cast<int>(length);
}

void SshLink::Eof(ssh_session, ssh_channel, void* userdata) { From(userdata)->Gone("the caller sent EOF"); }

void SshLink::ChannelClosed(ssh_session, ssh_channel, void* userdata) {
  SshLink* self = From(userdata);
  self->remote_closed_ = true;
  self->Gone("the caller closed the channel");
}

void SshLink::Pump() {
  if (closed_) return;
  auto self = Self();  // what the callbacks do may let go of it
  bool lost = false;
  in_libssh_ = true;
  if (phase_ == Phase::kKeyExchange) {
    const int rc = ssh_handle_key_exchange(session_);
    if (rc == SSH_OK) {
      phase_ = Phase::kLogin;
      event_ = ssh_event_new();
      if (event_ == nullptr || ssh_event_add_session(event_, session_) != SSH_OK) lost = true;
      KeepAlive();
    } else if (rc == SSH_ERROR) {
      in_libssh_ = false;
      Fail(std::string("key exchange failed: ") + ssh_get_error(session_));
      return;
    }
  }
  if (phase_ != Phase::kKeyExchange && !lost) {
    for (int round = 0; round < kRoundsPerWake; ++round) {
      const int rc = ssh_event_dopoll(event_, 0);
      if (rc == SSH_ERROR) lost = true;
      if (rc != SSH_OK) break;
    }
  }
  in_libssh_ = false;
  if (closed_) return;
  if (lost || !ssh_is_connected(session_)) {
    // At the end of a call the caller's client closes the connection itself.
    if (finishing()) {
      Close();
      return;
    }
    Gone("the connection was lost");
    // A call that was asked for still starts, and ends at once.
    if (phase_ != Phase::kLogin || !shell_asked_) return;
  }
  if (shell_asked_ && phase_ == Phase::kLogin) {
    phase_ = Phase::kCall;
    login_deadline_.cancel();
    place_.reset();
    const std::string why = ready_ ? ready_(self, login_) : "the board is going down";
    if (!why.empty()) {
      if (auto failed = std::exchange(failed_, nullptr)) failed(why);
      Finish("Call refused: " + why + ".\r\n", true, nullptr);
    } else if (gone_) {
      TellGone();
    }
  }
  if (closed_) return;
  Read();
  PushOut();
  if (finishing() && out_ == nullptr) EndChannel();
  if (closed_) return;
  // The loop's waits see only new arrivals: what is still unread is taken
  // on the next turn of the loop.
  int unread = 0;
  if (ioctl(watch_.native_handle(), FIONREAD, &unread) == 0 && unread > 0) {
    asio::post(io_, [self] { self->Pump(); });
    return;
  }
  Wait();
}

void SshLink::Wait() {
  if (closed_) return;
  if (!reading_) {
    reading_ = true;
    watch_.async_wait(asio::ip::tcp::socket::wait_read, [self = Self()](error_code ec) {
      self->reading_ = false;
      if (!ec) self->Pump();
    });
  }
  if (!writing_ && (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0) {
    writing_ = true;
    watch_.async_wait(asio::ip::tcp::socket::wait_write, [self = Self()](error_code ec) {
      self->writing_ = false;
      if (!ec) self->Pump();
    });
  }
}

void SshLink::Read() {
  if (phase_ != Phase::kCall || paused_ || gone_ || closed_ || channel_ == nullptr || !events_.input || in_libssh_) {
    return;
  }
  std::array<char, 4096> keys{};
  in_libssh_ = true;
  while (!paused_ && events_.input && ssh_channel_is_open(channel_) != 0) {
    const int n = ssh_channel_read_nonblocking(channel_, keys.data(), keys.size(), 0);
    if (n <= 0) break;
    events_.input(std::string_view(keys.data(), static_cast<std::size_t>(n)));
  }
  in_libssh_ = false;
}

void SshLink::Write(const std::string& bytes) {
  out_ = &bytes;
  out_done_ = 0;
  PushOut();
}

void SshLink::PushOut() {
  if (out_ == nullptr || closed_ || in_libssh_ || channel_ == nullptr) return;
  bool failed = false;
  in_libssh_ = true;
  while (out_done_ < out_->size() && (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) == 0) {
    // Within the caller's window, so that libssh never waits for it.
    const std::size_t room =
        std::min<std::size_t>({out_->size() - out_done_, ssh_channel_window_size(channel_), kWriteChunk});
    if (room == 0) break;
    const int written = ssh_channel_write(channel_, out_->data() + out_done_, static_cast<uint32_t>(room));
    if (written == SSH_ERROR) {
      failed = true;
      break;
    }
    if (written <= 0) break;
    out_done_ += static_cast<std::size_t>(written);
  }
  in_libssh_ = false;
  if (failed || out_done_ == out_->size()) {
    out_ = nullptr;
    // The read side reports a caller gone; a failed write only empties the queue.
    Written(failed ? asio::error::broken_pipe : error_code());
  }
  Wait();
}

void SshLink::AllSent() {
  // Once libssh has sent the last words too: exit status, EOF and close.
  EndChannel();
}

void SshLink::EndChannel() {
  if (closed_ || in_libssh_) return;
  if ((ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0) {
    Wait();
    return;
  }
  if (!channel_ended_ && channel_ != nullptr) {
    channel_ended_ = true;
    in_libssh_ = true;
    ssh_channel_request_send_exit_status(channel_, failed() ? 1 : 0);
    ssh_channel_send_eof(channel_);
    ssh_channel_close(channel_);
    in_libssh_ = false;
  }
  // The caller's client closes its side once it has the exit status, and
  // then the connection: it ends as a finished session, not a dropped one.
  if (remote_closed_ || channel_ == nullptr) {
    Close();
  } else {
    Wait();
  }
}

void SshLink::KeepAlive() {
  keep_alive_.expires_after(std::chrono::seconds(opt_.ping_seconds));
  keep_alive_.async_wait([self = Self()](error_code ec) {
    if (ec || self->closed_) return;
    // A caller who is gone stops acknowledging these, and the socket's user
    // timeout ends the connection.
    self->in_libssh_ = true;
    ssh_send_keepalive(self->session_);
    self->in_libssh_ = false;
    self->Wait();
    self->KeepAlive();
  });
}

void SshLink::Gone(const std::string& why) {
  if (gone_) return;
  gone_ = true;
  gone_why_ = why;
  // Gone before asking for the call: it never was one. Gone once it has
  // asked (an EOF may come with the request): the call starts and ends.
  if (phase_ != Phase::kCall && !shell_asked_) {
    Fail(why);
    return;
  }
  if (phase_ == Phase::kCall) TellGone();
}

void SshLink::TellGone() {
  // Told after libssh has returned: the session may end the link then.
  asio::post(io_, [self = Self()] {
    if (auto gone = self->events_.gone) gone(self->gone_why_);
  });
}

void SshLink::Fail(const std::string& why) {
  if (auto failed = std::exchange(failed_, nullptr)) failed(why);
  ready_ = nullptr;
  Close();
}

void SshLink::CloseConnection() {
  error_code ec;
  login_deadline_.cancel();
  keep_alive_.cancel();
  watch_.close(ec);
  place_.reset();
  if (in_libssh_) {
    // After libssh has returned: it is in the middle of this session.
    asio::post(io_, [self = Self()] { ssh_disconnect(self->session_); });
  } else {
    ssh_disconnect(session_);
  }
}

}  // namespace kavro::host
