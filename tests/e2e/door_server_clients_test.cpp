// Real clients call the door host as a door server, each on a pty with a
// terminal model reading the screen, and play a game to its list: Debian's
// netkit rlogin, the npm `rlogin` package a Node.js board sends its callers
// to door servers with, OpenSSH's ssh -tt and PuTTY's plink. The scoreboard
// shows the player's name with the board it came from, and every way in
// records into the one league. A client that is not installed is skipped,
// saying so.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/door_directory.h"
#include "tests/support/door_host_harness.h"
#include "tests/support/door_process.h"
#include "tests/support/door_server.h"
#include "tests/support/temp_dir.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBoards = "NIGHT s3cret-night 127.0.0.1\n";

// A game of one move, quit, and the scoreboard, where the player's row is
// looked for; then Enter, which ends the door.
template <typename Caller>
void PlayToTheScoreboard(Caller& caller, const std::string& row) {
  ASSERT_TRUE(caller.WaitForText(kMenuText));
  caller.Send("P");
  ASSERT_TRUE(caller.WaitFor([](const VtermScreen& s) { return ShownMoves(s).has_value(); }, "the play screen"));
  caller.Send(std::string(kLeft));
  caller.Send("Q");
  ASSERT_TRUE(caller.WaitForText(kPlayAgainText));
  caller.Send("N");
  ASSERT_TRUE(caller.WaitForText(kScoreboardTitle));
  EXPECT_TRUE(caller.WaitForText(row));
  caller.Send("\r");
}

struct DoorServer {
  explicit DoorServer(const std::vector<std::string>& listeners) {
    WriteBoardsFile(boards, kBoards);
    HostConfig config;
    config.extra_args = listeners;
    config.extra_args.insert(config.extra_args.end(),
                             {"--boards", boards.string(), "--host-key", (state / "key").string()});
    host.emplace(dir.path(), WithFastDoor(config));
  }
  DoorDirectory dir;
  TempDir state;  // the SSH host key's
  fs::path boards = dir / "boards";
  std::optional<Host> host;
};

TEST(DoorServerClients, NetkitRlogin) {
  const std::string rlogin = Installed("netkit-rlogin");
  if (rlogin.empty()) GTEST_SKIP() << "netkit-rlogin is not installed (apt-get install rsh-client): not tried";
  // rlogin binds a reserved port of its own, which takes root.
  if (geteuid() != 0) GTEST_SKIP() << "netkit rlogin needs root for its reserved port: not tried";
  DoorServer server({"--rlogin", "0"});
  const int port = ListenerPort(*server.host, "rlogin");
  ASSERT_NE(port, 0) << server.host->log();
  // -i: the client user (the board's secret); -l: the server user.
  TerminalClient client(
      rlogin, {"-8", "-E", "-i", "s3cret-night", "-l", "[NIGHT]Dave", "-p", std::to_string(port), "127.0.0.1"},
      {{"TERM", "xterm"}});
  PlayToTheScoreboard(client, " 1. Dave@NIGHT ");
  EXPECT_EQ(client.process().WaitExit(kStateTimeout), 0);
  EXPECT_EQ(server.host->WaitExit(kStateTimeout), 0);
  EXPECT_NE(server.host->log().find("node 1: rlogin caller Dave@NIGHT from 127.0.0.1 (terminal xterm/"),
            std::string::npos)
      << server.host->log();
}

// The board's module relays a telnet caller of its own; here the caller is
// a plain TCP connection.
TEST(DoorServerClients, NodeBoardsRloginModule) {
  const std::string node = Installed("node");
  if (node.empty()) GTEST_SKIP() << "node is not installed (tools/test.sh installs it): not tried";
  if (!fs::exists(KAVRO_BOARDS_NODE_MODULES "/rlogin")) {
    GTEST_SKIP() << "the npm packages of tests/boards were not fetched (a build without npm): not tried";
  }
  DoorServer server({"--rlogin", "0"});
  const int port = ListenerPort(*server.host, "rlogin");
  ASSERT_NE(port, 0) << server.host->log();
  const fs::path config = server.dir / "module.json";
  std::ofstream(config) << R"({"host": "127.0.0.1", "port": )" << port
                        << R"(, "password": "s3cret-night", "tag": "NIGHT", "userName": "Erin"})";
  DoorLaunch launch;
  launch.program = node;
  launch.args = {KAVRO_SOURCE_DIR "/tests/boards/rlogin_door_server_module.js", config.string()};
  launch.link = CallerLink::kPipes;
  launch.env = {{"NODE_PATH", KAVRO_BOARDS_NODE_MODULES}};
  DoorProcess board(launch);
  const std::string listening = ReadUntil(board.output_fd(), "\n", kStateTimeout);
  ASSERT_EQ(listening.rfind("listening ", 0), 0u) << listening;

  TcpCaller caller(std::stoi(listening.substr(10)));
  PlayToTheScoreboard(caller, " 1. Erin@NIGHT ");
  EXPECT_EQ(server.host->WaitExit(kStateTimeout), 0);
  EXPECT_NE(server.host->log().find("node 1: rlogin caller Erin@NIGHT from 127.0.0.1 (terminal ansi/38400)"),
            std::string::npos)
      << server.host->log();
  const std::string said = ReadUntil(board.output_fd(), "disconnected", kStateTimeout);
  EXPECT_NE(said.find("rlogin connected"), std::string::npos) << said;
}

TEST(DoorServerClients, OpenSshAsTheCallersOwnClient) {
  const std::string ssh = Installed("ssh");
  if (ssh.empty()) GTEST_SKIP() << "ssh is not installed (apt-get install openssh-client): not tried";
  DoorServer server({"--ssh", "0"});
  const int port = ListenerPort(*server.host, "ssh");
  ASSERT_NE(port, 0) << server.host->log();
  TerminalClient client(ssh, SshArgs(port, "Zoe"), {{"HOME", server.dir.path().string()}, {"TERM", "xterm"}});
  PlayToTheScoreboard(client, " 1. Zoe ");
  EXPECT_EQ(client.process().WaitExit(kStateTimeout), 0);
  EXPECT_EQ(server.host->WaitExit(kStateTimeout), 0);
}

// A board that sends its caller through SSH: the tag before the name, the
// board's secret as the password.
TEST(DoorServerClients, PlinkAsABoardsClient) {
  const std::string plink = Installed("plink");
  if (plink.empty()) GTEST_SKIP() << "plink is not installed (apt-get install putty-tools): not tried";
  DoorServer server({"--ssh", "0"});
  const int port = ListenerPort(*server.host, "ssh");
  ASSERT_NE(port, 0) << server.host->log();
  TerminalClient client(plink, PlinkArgs(port, "[NIGHT]Wes", SshFingerprint(*server.host), "s3cret-night"),
                        {{"HOME", server.dir.path().string()}, {"TERM", "xterm"}});
  PlayToTheScoreboard(client, " 1. Wes@NIGHT ");
  EXPECT_EQ(client.process().WaitExit(kStateTimeout), 0);
  EXPECT_EQ(server.host->WaitExit(kStateTimeout), 0);
}

// One league: a telnet caller of the host's own, a board's caller by RLogin
// and an SSH caller play one after another, and the last list holds all
// three, each with where they came from.
TEST(DoorServerLeague, EveryWayInRecordsIntoTheSameScoreboard) {
  const std::string ssh = Installed("ssh");
  if (ssh.empty()) GTEST_SKIP() << "ssh is not installed (apt-get install openssh-client): not tried";
  DoorDirectory dir;
  TempDir state;
  WriteBoardsFile(dir / "boards", kBoards);
  HostConfig config;
  config.callers = 3;
  config.name = "Tess";
  config.extra_args = {
      "--rlogin", "0", "--ssh", "0", "--boards", (dir / "boards").string(), "--host-key", (state / "key").string()};
  Host host(dir.path(), WithFastDoor(config));
  {
    TcpCaller telnet(host.port());
    PlayToTheScoreboard(telnet, " 1. Tess ");
  }
  {
    TcpCaller board(ListenerPort(host, "rlogin"));
    board.Send(RloginHandshakeBytes("s3cret-night", "[NIGHT]Ann"));
    PlayToTheScoreboard(board, " 2. Ann@NIGHT ");
  }
  TerminalClient client(ssh, SshArgs(ListenerPort(host, "ssh"), "Zed"), {{"HOME", dir.path().string()}});
  PlayToTheScoreboard(client, " 3. Zed ");
  EXPECT_TRUE(ScreenShows(client.screen(), " 1. Tess ")) << ScreenDump(client.screen());
  EXPECT_TRUE(ScreenShows(client.screen(), " 2. Ann@NIGHT ")) << ScreenDump(client.screen());
  EXPECT_EQ(host.WaitExit(kStateTimeout), 0);
}

}  // namespace
}  // namespace kavro::test
