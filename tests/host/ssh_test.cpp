// Callers by SSH (--ssh), with OpenSSH's ssh and PuTTY's plink on a pty as
// the callers' clients: a caller's own user name is their name and needs no
// password; a user name in a board's form takes the board's secret, and
// anything else about such a login is refused with the connection closed
// and nothing started. A caller's EOF, a dropped connection and the host's
// SIGTERM are hang-ups; window changes and keep-alives leave the call as it
// was. The host key is made on the first start, kept, and refused when
// others may read it or it is no key.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/case_printer.h"
#include "tests/support/door_host_harness.h"
#include "tests/support/door_server.h"
#include "tests/support/temp_dir.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::PrintTo;

constexpr std::string_view kBoards =
    "NIGHT  s3cret-night  127.0.0.1\n"
    "FAR    s3cret-far    10.0.0.0/8\n";

struct SshServer {
  explicit SshServer(HostConfig config = {}, std::vector<std::string> more = {}) {
    WriteBoardsFile(boards, kBoards);
    config.extra_args.insert(config.extra_args.end(), {"--ssh", "0", "--boards", boards.string(), "--host-key",
                                                       (state / "key").string(), "--login-seconds", "2"});
    config.extra_args.insert(config.extra_args.end(), more.begin(), more.end());
    host.emplace(dir.path(), config.door == KAVRO_BINARY ? WithFastDoor(config) : config);
    port = ListenerPort(*host, "ssh");
    fingerprint = SshFingerprint(*host);
  }
  DoorDirectory dir;
  TempDir state;
  TempDir home;  // the clients': nothing of the machine's user's counts
  fs::path boards = dir / "boards";
  std::optional<Host> host;
  int port = 0;
  std::string fingerprint;

  std::map<std::string, std::string> ClientEnv() const { return {{"HOME", home.path().string()}, {"TERM", "xterm"}}; }
};

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

#define SKIP_UNLESS(program, package) \
  if (Installed(program).empty()) GTEST_SKIP() << program " is not installed (apt-get install " package "): not tried"

struct OwnNameCase {
  const char* name;
  const char* user;
  const char* listed;  // in the drop file
};

class SshOwnName : public testing::TestWithParam<OwnNameCase> {};

// No password prompt comes: the menu is the first screen.
TEST_P(SshOwnName, IsTheCallersNameWithNoPasswordAsked) {
  SKIP_UNLESS("ssh", "openssh-client");
  const OwnNameCase& c = GetParam();
  HostConfig config;
  config.minutes = 7;  // the drop file gives the SSH caller the host's time, as any caller
  SshServer server(config);
  ASSERT_NE(server.port, 0) << server.host->log();
  TerminalClient client(Installed("ssh"), SshArgs(server.port, c.user), server.ClientEnv());
  ASSERT_TRUE(client.WaitForText(kMenuText));
  EXPECT_EQ(client.received().find("assword"), std::string::npos);
  const std::string drop = FileText(server.dir / "nodes" / "1" / "DOOR32.SYS");
  EXPECT_NE(drop.find("\r\n"s + c.listed + "\r\n" + c.listed + "\r\n20\r\n7\r\n"), std::string::npos) << drop;
  EXPECT_NE(server.host->WaitForLog(
                "node 1: ssh caller "s + c.listed + " from 127.0.0.1 (no board, terminal xterm 80x25)", kStateTimeout),
            "")
      << server.host->log();
  // The caller's terminal goes away mid-call: a hang-up for the door.
  client.process().HangUp();
  EXPECT_NE(server.host->WaitForLog("node 1: caller hung up", kStateTimeout), "") << server.host->log();
  EXPECT_NE(server.host->WaitForLog("node 1: exited with code 0", kStateTimeout), "") << server.host->log();
}

INSTANTIATE_TEST_SUITE_P(Names, SshOwnName,
                         testing::Values(OwnNameCase{"plain", "Zoe", "Zoe"},
                                         // No board of that tag: a name like any other.
                                         OwnNameCase{"unknown_tag", "[DAY]Alice", "[DAY]Alice"},
                                         // '@' marks a board's players alone.
                                         OwnNameCase{"at_sign", "evil@NIGHT", "evil_NIGHT"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An SSH caller's door gets one end of a socket pair (with -P), or is joined
// to the host on a pty or pipes: the caller plays either way.
class SshMode : public testing::TestWithParam<const char*> {};

TEST_P(SshMode, ACallerIsServed) {
  SKIP_UNLESS("plink", "putty-tools");
  HostConfig config;
  config.mode = GetParam();
  SshServer server(config);
  TerminalClient client(Installed("plink"), PlinkArgs(server.port, "Mo", server.fingerprint), server.ClientEnv());
  ASSERT_TRUE(client.WaitForText(kMenuText)) << server.host->log();
  client.Send("P");
  EXPECT_TRUE(client.WaitFor([](const VtermScreen& s) { return ShownMoves(s).has_value(); }, "the play screen"));
  EXPECT_EQ(client.received().find('\xFF'), std::string::npos);
  client.process().HangUp();
  EXPECT_NE(server.host->WaitForLog("node 1: exited with code 0", kStateTimeout), "") << server.host->log();
}

INSTANTIATE_TEST_SUITE_P(Modes, SshMode, testing::Values("door32", "ns", "inetd", "stdio-pty", "stdio-pipe"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

// OpenSSH asks for the password at the caller's terminal; the board's
// secret typed there lets its player in.
TEST(SshDoorServer, ABoardsUserNameTakesTheBoardsSecretAsItsPassword) {
  SKIP_UNLESS("ssh", "openssh-client");
  SshServer server;
  TerminalClient client(Installed("ssh"), SshArgs(server.port, "[NIGHT]Yan"), server.ClientEnv());
  ASSERT_TRUE(client.WaitForText("password:"));
  client.Send("s3cret-night\r");
  ASSERT_TRUE(client.WaitForText(kMenuText));
  const std::string drop = FileText(server.dir / "nodes" / "1" / "DOOR32.SYS");
  EXPECT_NE(drop.find("\r\nYan@NIGHT\r\nYan@NIGHT\r\n"), std::string::npos) << drop;
  EXPECT_NE(server.host->WaitForLog("node 1: ssh caller Yan@NIGHT from 127.0.0.1 (board NIGHT, terminal xterm 80x25)",
                                    kStateTimeout),
            "")
      << server.host->log();
  client.Send("Q");
  EXPECT_NE(server.host->WaitForLog("node 1: exited with code 0", kStateTimeout), "");
  EXPECT_EQ(client.process().WaitExit(kStateTimeout), 0);
  EXPECT_EQ(server.host->log().find("s3cret"), std::string::npos) << server.host->log();
}

struct RefusedCase {
  const char* name;
  const char* user;
  const char* password;
  const char* why;
};

class SshRefusal : public testing::TestWithParam<RefusedCase> {};

// plink gives the password by itself, as a board's SSH client does.
TEST_P(SshRefusal, ClosesTheConnectionAndStartsNothing) {
  SKIP_UNLESS("plink", "putty-tools");
  const RefusedCase& c = GetParam();
  SshServer server;
  TerminalClient client(Installed("plink"), PlinkArgs(server.port, c.user, server.fingerprint, c.password),
                        server.ClientEnv());
  const auto code = client.process().WaitExit(kStateTimeout);
  ASSERT_TRUE(code.has_value()) << "plink did not end";
  EXPECT_NE(*code, 0);
  EXPECT_EQ(server.host->WaitForLog("ssh: refused 127.0.0.1: ", kStateTimeout), "ssh: refused 127.0.0.1: "s + c.why)
      << server.host->log();
  EXPECT_EQ(server.host->log().find(" started pid "), std::string::npos) << server.host->log();
  EXPECT_EQ(server.host->log().find(c.password), std::string::npos) << server.host->log();
  EXPECT_FALSE(fs::exists(server.dir / "nodes"));
}

INSTANTIATE_TEST_SUITE_P(
    Logins, SshRefusal,
    testing::Values(RefusedCase{"wrong_secret", "[NIGHT]Yan", "guess-night", "wrong secret for board NIGHT"},
                    RefusedCase{"other_boards_secret", "NIGHT Yan", "s3cret-far", "wrong secret for board NIGHT"},
                    RefusedCase{"forbidden_address", "[FAR]Yan", "s3cret-far",
                                "board FAR does not call from 127.0.0.1"},
                    RefusedCase{"no_name", "[NIGHT]", "s3cret-night", "board NIGHT sent no player's name"}),
    [](const auto& info) { return std::string(info.param.name); });

// What is not an SSH client at all: a log line, the connection closed,
// nothing started.
TEST(SshDoorServer, ASilentOrGarbledConnectionIsClosedWithALogLine) {
  const struct {
    std::string sent;
    const char* logged;
  } cases[] = {{"", "ssh: refused 127.0.0.1: no login within 2 s"},
               {"SSH-2.0-x\r\n"s + std::string(64, '\x07'), "ssh: refused 127.0.0.1: key exchange failed"},
               {"GET / HTTP/1.1\r\n\r\n", "ssh: refused 127.0.0.1: key exchange failed"}};
  for (const auto& c : cases) {
    SshServer server;
    TcpCaller caller(server.port);
    if (!c.sent.empty()) caller.Send(c.sent);
    caller.WaitUntil([](const VtermScreen&) { return false; }, 5s);
    EXPECT_TRUE(caller.ended()) << c.logged;
    EXPECT_NE(server.host->WaitForLog(c.logged, kStateTimeout), "") << server.host->log();
    EXPECT_EQ(server.host->log().find(" started pid "), std::string::npos) << server.host->log();
  }
}

// The node count holds for SSH callers: the one past it is told, and ends.
TEST(SshDoorServer, TheCallerPastTheNodesIsToldAndLetGo) {
  SKIP_UNLESS("plink", "putty-tools");
  HostConfig config;
  config.nodes = 1;
  SshServer server(config);
  TerminalClient first(Installed("plink"), PlinkArgs(server.port, "One", server.fingerprint), server.ClientEnv());
  ASSERT_TRUE(first.WaitForText(kMenuText));
  TerminalClient second(Installed("plink"), PlinkArgs(server.port, "Two", server.fingerprint), server.ClientEnv());
  EXPECT_TRUE(second.WaitForText("Call refused: all nodes are busy."));
  EXPECT_EQ(second.process().WaitExit(kStateTimeout), 1);
  EXPECT_NE(server.host->WaitForLog("ssh: refused 127.0.0.1: all nodes are busy", kStateTimeout), "");
  EXPECT_EQ(Occurrences(server.host->log(), " started pid "), 1u) << server.host->log();
}

// ssh -T with nothing to send: its EOF right after the shell request hangs
// the door up.
TEST(SshDoorServer, TheCallersEofIsAHangUp) {
  SKIP_UNLESS("ssh", "openssh-client");
  SshServer server;
  std::string command = "exec ssh";
  for (const std::string& arg : SshArgs(server.port, "Eve")) command += arg == "-tt" ? " -T" : " '" + arg + "'";
  DoorLaunch launch;
  launch.program = "/bin/sh";
  launch.args = {"-c", command + " < /dev/null"};
  launch.link = CallerLink::kPipes;
  launch.env = server.ClientEnv();
  DoorProcess client(launch);
  EXPECT_NE(server.host->WaitForLog("node 1: caller hung up (the caller sent EOF)", kStateTimeout), "")
      << server.host->log();
  EXPECT_NE(server.host->WaitForLog("node 1: exited with code 0", kStateTimeout), "") << server.host->log();
  EXPECT_NE(server.host->log().find("node 1: ssh caller Eve from 127.0.0.1 (no board, terminal none 0x0)"),
            std::string::npos)
      << server.host->log();
  EXPECT_TRUE(client.WaitExit(kStateTimeout).has_value());
}

// ssh sends a keep-alive each second and gives up after one unanswered;
// the terminal is resized too. The call goes on.
TEST(SshDoorServer, KeepAlivesAndWindowChangesLeaveTheCallAsItWas) {
  SKIP_UNLESS("ssh", "openssh-client");
  SshServer server;
  TerminalClient client(Installed("ssh"),
                        SshArgs(server.port, "Kim", {"-o", "ServerAliveInterval=1", "-o", "ServerAliveCountMax=1"}),
                        server.ClientEnv());
  ASSERT_TRUE(client.WaitForText(kMenuText));
  const winsize bigger{30, 100, 0, 0};
  ASSERT_EQ(ioctl(client.process().output_fd(), TIOCSWINSZ, &bigger), 0);  // ssh gets SIGWINCH
  client.WaitQuiet(3500ms, 10s);                                           // three keep-alive rounds
  EXPECT_FALSE(client.ended());
  client.Send("P");
  EXPECT_TRUE(client.WaitFor([](const VtermScreen& s) { return ShownMoves(s).has_value(); }, "the play screen"));
  EXPECT_EQ(server.host->log().find("hung up"), std::string::npos) << server.host->log();
}

// A door that writes 3 MB at once (more than an SSH client's 2 MB window),
// to an SSH caller whose client stops reading: only that
// caller's door waits; another SSH caller gets all of theirs meanwhile, and
// the first gets all of it once reading again.
TEST(SshDoorServer, ACallerWhoStopsReadingHoldsUpOnlyTheirOwnDoor) {
  SKIP_UNLESS("ssh", "openssh-client");
  DoorDirectory doors;
  const fs::path flood = doors / "flood.sh";
  std::ofstream(flood) << "#!/bin/sh\nhead -c 3000000 /dev/zero | tr '\\0' x; head -c 1 >/dev/null\n";
  fs::permissions(flood, fs::perms::owner_all);
  HostConfig config;
  config.callers = 0;
  config.mode = "stdio-pipe";  // the script's standard output is the caller
  config.door = flood.string();
  SshServer server(config);
  // Only the door's bytes come (ssh says nothing at LogLevel ERROR): their
  // count is watched, their content checked at the end.
  constexpr std::size_t kFlood = 3000000;
  const auto whole = [](const ScreenFeed& feed) { return feed.received().size() >= kFlood; };
  const auto xs = [](const ScreenFeed& feed) {
    return std::count(feed.received().begin(), feed.received().end(), 'x');
  };
  TerminalClient stalled(Installed("ssh"), SshArgs(server.port, "Slow"), server.ClientEnv(), false);
  ASSERT_NE(server.host->WaitForLog("node 1: caller 1 started", kStateTimeout), "") << server.host->log();
  TerminalClient reading(Installed("ssh"), SshArgs(server.port, "Fast"), server.ClientEnv(), false);
  EXPECT_TRUE(reading.WaitUntil([&](const VtermScreen&) { return whole(reading); }, kStateTimeout))
      << reading.received().size() << " bytes came\n"
      << server.host->log();
  EXPECT_TRUE(stalled.WaitUntil([&](const VtermScreen&) { return whole(stalled); }, kStateTimeout))
      << stalled.received().size() << " bytes came\n"
      << server.host->log();
  EXPECT_EQ(xs(reading), static_cast<std::ptrdiff_t>(kFlood));
  EXPECT_EQ(xs(stalled), static_cast<std::ptrdiff_t>(kFlood));
  EXPECT_EQ(server.host->log().find("hung up"), std::string::npos) << server.host->log();
}

// SIGTERM hangs up every SSH caller's door and ends each connection; the
// host is gone within its second.
TEST(SshDoorServer, SigtermEndsEverySession) {
  SKIP_UNLESS("plink", "putty-tools");
  HostConfig config;
  config.callers = 0;
  SshServer server(config);
  TerminalClient one(Installed("plink"), PlinkArgs(server.port, "One", server.fingerprint), server.ClientEnv());
  TerminalClient two(Installed("plink"), PlinkArgs(server.port, "Two", server.fingerprint), server.ClientEnv());
  ASSERT_TRUE(one.WaitForText(kMenuText));
  ASSERT_TRUE(two.WaitForText(kMenuText));
  const auto signalled = SteadyClock::now();
  server.host->Signal(SIGTERM);
  EXPECT_EQ(server.host->WaitExit(5s), 0);
  EXPECT_LT(SteadyClock::now() - signalled, 2s);
  EXPECT_TRUE(one.process().WaitExit(5s).has_value());
  EXPECT_TRUE(two.process().WaitExit(5s).has_value());
}

// door_host with args until it ends by itself (within 10 s): its exit code
// and standard error.
std::pair<int, std::string> RunHost(const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& env) {
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) return {-1, ""};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    ExecProgram(TestProgram("door_host"), args, env);
  }
  close(err[1]);
  const std::string text = ReadUntil(err[0], "\n", 10s);
  close(err[0]);
  int status = 0;
  for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(20'000);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return {-1, text};
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(SshHostKey, IsMadeOnTheFirstStartInTheStateDirectoryAndKept) {
  DoorDirectory dir;
  TempDir state;
  HostConfig config;
  config.callers = 0;
  config.extra_args = {"--ssh", "0"};
  config.env = {{"STATE_DIRECTORY", state.path().string()}};
  const fs::path key = state / "ssh_host_ed25519_key";
  std::string first;
  {
    Host host(dir.path(), config);
    EXPECT_NE(host.WaitForLog("ssh: made the host key " + key.string() + " (SHA256:", kStateTimeout), "") << host.log();
    first = SshFingerprint(host);
  }
  struct stat st {};
  ASSERT_EQ(stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(FileText(key).find("OPENSSH PRIVATE KEY"), std::string::npos);
  Host again(dir.path(), config);
  EXPECT_EQ(SshFingerprint(again), first);
  EXPECT_EQ(again.log().find("made the host key"), std::string::npos) << again.log();
}

TEST(SshHostKey, OneOthersMayReadOrThatIsNoKeyStopsTheHost) {
  DoorDirectory dir;
  TempDir state;
  const fs::path key = state / "key";
  const std::vector<std::string> args = {"--ssh", "0", "--host-key", key.string(), "--dir", dir.path().string()};
  {
    Host made(dir.path(), [&] {
      HostConfig config;
      config.extra_args = {"--ssh", "0", "--host-key", key.string()};
      return config;
    }());
  }
  chmod(key.c_str(), 0644);
  const auto [open_code, open_error] = RunHost(args, {});
  EXPECT_EQ(open_code, 1);
  EXPECT_NE(open_error.find("the host key " + key.string() + " is open to others (mode 644): chmod 600 it"),
            std::string::npos)
      << open_error;

  std::ofstream(key, std::ios::trunc) << "not a key\n";
  chmod(key.c_str(), 0600);
  const auto [garbled_code, garbled_error] = RunHost(args, {});
  EXPECT_EQ(garbled_code, 1);
  EXPECT_NE(garbled_error.find("cannot read the host key " + key.string()), std::string::npos) << garbled_error;
}

}  // namespace
}  // namespace kavro::test
