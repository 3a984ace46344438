/*
 * Lets a test reach a running host the way a remote client does. The ports and the key fingerprint
 * are read back from the host's log, so the host must be running before they are asked for. They
 * then go into the argument lists for ssh or plink, and a finished list goes to a TerminalClient,
 * which runs the program on a pty. What the client writes arrives in Take, which records it and,
 * when the screen is modelled, also feeds the emulator and returns its answers.
 */
#include "tests/support/door_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace kavro::test {

void WriteBoardsFile(const std::filesystem::path& path, std::string_view text) {
  // The stream is a temporary, destroyed at the end of this statement, so the text is flushed and
  // the file closed before the mode is changed.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  chmod(path.c_str(), 0600);
}

int ListenerPort(Host& host, std::string_view listener) {
  const std::string prefix = std::string(listener) + " on 127.0.0.1:";
  const std::string line = host.WaitForLog(prefix, kStateTimeout);
  const std::size_t at = line.find(prefix);
  return at == std::string::npos ? 0 : std::atoi(line.c_str() + at + prefix.size());
}

std::string RloginHandshakeBytes(std::string_view secret, std::string_view server_user, std::string_view terminal) {
  // The handshake opens with an empty string, a lone NUL, and each field then ends in its own NUL:
  // "s", "u" and "t" give \0s\0u\0t\0, 7 bytes.
  std::string out(1, '\0');
  for (const std::string_view field : {secret, server_user, terminal}) {
    out.append(field);
    out.push_back('\0');
  }
  return out;
}

std::string SshFingerprint(Host& host) {
  const std::string line = host.WaitForLog("ssh on 127.0.0.1:", kStateTimeout);
  const std::size_t at = line.find("(SHA256:");
  if (at == std::string::npos) return {};
  const std::size_t end = line.find(')', at);
  // Skips the opening parenthesis and stops short of the closing one: "(SHA256:abc)" gives
  // "SHA256:abc".
  return line.substr(at + 1, end - at - 1);
}

std::vector<std::string> SshArgs(int port, const std::string& user, const std::vector<std::string>& options) {
  std::vector<std::string> args = {"-tt",
                                   "-F",
                                   "/dev/null",
                                   "-o",
                                   "StrictHostKeyChecking=no",
                                   "-o",
                                   "UserKnownHostsFile=/dev/null",
                                   "-o",
                                   "LogLevel=ERROR",
                                   "-o",
                                   "PubkeyAuthentication=no",
                                   "-p",
                                   std::to_string(port),
                                   "-l",
                                   user};
  // Options must stand before the host, as ssh takes words after it for the remote command. ssh
  // keeps the first value it gets for a setting, so an option given here does not override one set
  // above.
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("127.0.0.1");
  return args;
}

std::vector<std::string> PlinkArgs(int port, const std::string& user, const std::string& fingerprint,
                                   const std::string& password) {
  std::vector<std::string> args = {"-ssh", "-batch", "-t",       "-P",       std::to_string(port),
                                   "-l",   user,     "-hostkey", fingerprint};
  // With -batch plink asks nothing, so a login that needs a password fails instead of waiting for
  // one to be typed.
  if (!password.empty()) args.insert(args.end(), {"-pw", password});
  args.push_back("127.0.0.1");
  return args;
}

namespace {

DoorLaunch OnPty(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
  DoorLaunch launch;
  launch.program = program;
  launch.args = args;
  launch.link = CallerLink::kPty;
  launch.env = env;
  return launch;
}

}  // namespace

TerminalClient::TerminalClient(const std::string& program, const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env, bool model_screen)
    : ScreenFeed(StreamCharset::kUtf8), process_(OnPty(program, args, env)), model_screen_(model_screen) {}

void TerminalClient::Take(std::string_view bytes) {
  Record(bytes);
  if (!model_screen_) return;
  FeedScreen(bytes);
  const std::string replies = TakeScreenReplies();
  // A program that has asked for the cursor position may wait for the reply, so it goes back at
  // once, as if typed.
  if (!replies.empty()) process_.SendToStdin(replies);
}

std::string Installed(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    // The last directory has no colon after it; min turns npos into the string's length, and start
    // then passes the end and stops the loop.
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

}  // namespace kavro::test
