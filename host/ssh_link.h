#pragma once
// One SSH caller's connection, on libssh (server side) driven by the host's
// one event loop: the session is non-blocking, the loop waits on its socket
// (for reading always, for writing while libssh has output it could not
// send), and each wake-up lets libssh take what has come and run its
// callbacks. Nothing here blocks, and nothing here speaks SSH itself. Once
// the call has started, the queue towards the caller, the last words and the
// close are a QueuedLink's, as for telnet and browser callers; each write
// goes into the channel as the caller's window lets it.
//
// The login: a caller's user name is their name, and no password is asked
// for; a user name in a board's form ([TAG]name, TAG name) with a tag of the
// boards file must give that board's secret as its password, from an
// address the board may use. A pty request and a shell or exec request start
// the call; window changes are taken and the door keeps its 80 x 25. The
// caller's EOF, a closed channel or a lost connection is a hang-up.

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "door/platform/file_io.h"
#include "host/boards_reload.h"
#include "host/options.h"
#include "host/queued_link.h"

namespace kavro::host {

class SshLink : public QueuedLink {
 public:
  struct Login {
    std::string name;      // for the drop file
    std::string board;     // the board's tag; empty for a caller of the host's own
    std::string terminal;  // of the pty request ("" without one)
    int columns = 0;
    int rows = 0;
  };
  // ready(link, login) once the caller has asked for a shell or a command:
  // "" when the call was started (and the link's Start called), else why
  // not, which the caller is told.
  using Ready = std::function<std::string(const std::shared_ptr<SshLink>& link, const Login& login)>;
  using Failed = std::function<void(const std::string& why)>;

  // boards: null when the host has none. place: held until the login is
  // over, either way.
  SshLink(boost::asio::io_context& io, const Options& opt, ssh_bind bind, platform::FileDescriptor caller,
          std::string address, const BoardsReload* boards, std::shared_ptr<void> place, Ready ready, Failed failed);
  ~SshLink() override;
  SshLink(const SshLink&) = delete;
  SshLink& operator=(const SshLink&) = delete;

  // Takes the connection in: key exchange, login, within --login-seconds.
  void Begin();
  // The host is going down before the call started: closed, no event follows.
  void Cancel();

 private:
  enum class Phase { kKeyExchange, kLogin, kCall };

  // libssh's callbacks (userdata: this).
  static int AuthNone(ssh_session, const char* user, void* self);
  static int AuthPassword(ssh_session, const char* user, const char* password, void* self);
  static ssh_channel OpenChannel(ssh_session, void* self);
  static int PtyRequest(ssh_session, ssh_channel, const char* term, int columns, int rows, int, int, void* self);
  static int ShellRequest(ssh_session, ssh_channel, void* self);
  static int ExecRequest(ssh_session, ssh_channel, const char* command, void* self);
  static int WindowChange(ssh_session, ssh_channel, int columns, int rows, int, int, void* self);
  static int Data(ssh_session, ssh_channel, void* data, uint32_t length, int is_stderr, void* self);
  static void Eof(ssh_session, ssh_channel, void* self);
  static void ChannelClosed(ssh_session, ssh_channel, void* self);

  // QueuedLink: keys held by libssh are taken once the door can have them;
  // a write goes out as the window lets it; the end is the channel's.
  void Read() override;
  void Write(const std::string& bytes) override;
  void AllSent() override;
  boost::asio::ip::tcp::socket& Socket() override { return watch_; }
  void CloseConnection() override;

  std::shared_ptr<SshLink> Self() { return std::static_pointer_cast<SshLink>(shared_from_this()); }
  // Whether user is in a board's form with a tag the boards file names.
  bool BoardUser(const std::string& user) const;
  // Lets libssh work through what has come, then acts on what it found.
  void Pump();
  void Wait();
  void PushOut();
  void EndChannel();
  void KeepAlive();
  void Gone(const std::string& why);
  void TellGone();
  void Fail(const std::string& why);

  boost::asio::io_context& io_;
  const Options& opt_;
  std::string address_;
  const BoardsReload* boards_;
  std::shared_ptr<void> place_;
  Ready ready_;
  Failed failed_;
  ssh_session session_ = nullptr;
  ssh_event event_ = nullptr;
  ssh_channel channel_ = nullptr;
  ssh_server_callbacks_struct server_callbacks_{};
  ssh_channel_callbacks_struct channel_callbacks_{};
  boost::asio::ip::tcp::socket watch_;  // a second handle on libssh's socket, for the loop's waits
  boost::asio::steady_timer login_deadline_;
  boost::asio::steady_timer keep_alive_;
  Phase phase_ = Phase::kKeyExchange;
  bool reading_ = false;
  bool writing_ = false;
  bool in_libssh_ = false;  // inside a libssh call that runs callbacks
  bool authenticated_ = false;
  bool shell_asked_ = false;
  bool gone_ = false;
  std::string gone_why_;              // told once the call has started
  bool channel_ended_ = false;        // exit status, EOF and close sent
  bool remote_closed_ = false;        // the caller's side of the channel is closed
  const std::string* out_ = nullptr;  // the write under way (QueuedLink keeps it)
  std::size_t out_done_ = 0;          // how much of it libssh has
  Login login_;
};

}  // namespace kavro::host
