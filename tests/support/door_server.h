#pragma once
// The door host as a door server: the boards file a test gives it, the
// ports of its RLogin and SSH listeners, and what a board sends to log a
// caller in over RLogin.

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/door_host_harness.h"
#include "tests/support/door_process.h"

namespace kavro::test {

// The boards file at path (mode 0600, as the host insists on).
void WriteBoardsFile(const std::filesystem::path& path, std::string_view text);

// The port of the host's log line "<listener> on 127.0.0.1:PORT"; 0 when it
// did not come.
int ListenerPort(Host& host, std::string_view listener);

// A board's RLogin handshake: its secret as the client user, the tag and
// the player's name as the server user.
std::string RloginHandshakeBytes(std::string_view secret, std::string_view server_user,
                                 std::string_view terminal = "ansi/38400");

// The SSH listener's host key fingerprint ("SHA256:...") from the host's
// log line for it; empty when it did not come.
std::string SshFingerprint(Host& host);

// OpenSSH's ssh for a caller named user on the host's SSH port: a pty asked
// for (-tt), no configuration, known hosts or keys of the machine's own.
std::vector<std::string> SshArgs(int port, const std::string& user, const std::vector<std::string>& options = {});
// PuTTY's plink the same way, the host key given; no password when empty.
std::vector<std::string> PlinkArgs(int port, const std::string& user, const std::string& fingerprint,
                                   const std::string& password = {});

// A client program (rlogin, ssh, plink) on a pty of 80 x 25, as a caller
// runs it in a terminal: the screen is what a UTF-8 terminal (libvterm)
// makes of what the client writes, and the terminal answers what it is
// asked (the door's cursor reports) as a real one does.
class TerminalClient : public ScreenFeed {
 public:
  // model_screen false: the bytes are only kept (a flood, where a terminal
  // model would be the slowest part of the test).
  TerminalClient(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {}, bool model_screen = true);
  // Keys typed at the terminal.
  void Send(std::string_view keys) { process_.SendToStdin(keys); }
  DoorProcess& process() { return process_; }

 protected:
  int ReadFd() const override { return process_.output_fd(); }
  void Take(std::string_view bytes) override;

 private:
  DoorProcess process_;
  bool model_screen_;
};

// The program's full path when it is on the PATH; empty when not.
std::string Installed(const std::string& program);

}  // namespace kavro::test
