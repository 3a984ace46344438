// Boards send callers to the door host over RLogin (--rlogin, --boards):
// a caller whose board, secret and address the boards file names plays,
// listed as NAME@TAG; every other login is refused in one line with the
// connection closed, a log line without the secret, and nothing started.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/case_printer.h"
#include "tests/support/door_host_harness.h"
#include "tests/support/door_server.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::PrintTo;

constexpr std::string_view kBoards =
    "# two boards: one on this machine, one that may call only from its own network\n"
    "NIGHT  s3cret-night  127.0.0.1 ::1\n"
    "FAR    s3cret-far    10.0.0.0/8\n"
    // The secret kept as its hash: openssl passwd -6 -salt kavrosalt s3cret-night
    "HASHED $6$kavrosalt$fhIqaFRx2UX/Xe/hjFXYjeBUvSPyZuJOms8AgaG7p2N.44DPqyJ3ybVNZ7ZfmTSEfohUD7g15rZiFlHNM3j1X1 "
    "127.0.0.1\n";

// A door host with an RLogin listener and the boards above.
struct DoorServer {
  explicit DoorServer(HostConfig config = {}, int login_seconds = 30) {
    WriteBoardsFile(boards, kBoards);
    config.extra_args.insert(config.extra_args.end(), {"--rlogin", "0", "--boards", boards.string(), "--login-seconds",
                                                       std::to_string(login_seconds)});
    host.emplace(dir.path(), WithFastDoor(config));
    port = ListenerPort(*host, "rlogin");
  }
  DoorDirectory dir;
  fs::path boards = dir / "boards";
  std::optional<Host> host;
  int port = 0;
};

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RloginDoorServer, ABoardsCallerPlaysAndTheScoreboardNamesTheBoard) {
  HostConfig config;
  config.minutes = 7;  // the host's time for every caller, a board's too
  DoorServer server(config);
  ASSERT_NE(server.port, 0) << server.host->log();
  TcpCaller caller(server.port);
  caller.Send(RloginHandshakeBytes("s3cret-night", "[NIGHT]Alice"));
  ASSERT_TRUE(caller.WaitForText(kMenuText)) << server.host->log();
  // The go-ahead first; and the door, handed a plain socket, sent no telnet.
  ASSERT_FALSE(caller.received().empty());
  EXPECT_EQ(caller.received()[0], '\0');
  EXPECT_EQ(caller.received().find('\xFF'), std::string::npos);
  const std::string drop = FileText(server.dir / "nodes" / "1" / "DOOR32.SYS");
  EXPECT_NE(drop.find("\r\nAlice@NIGHT\r\nAlice@NIGHT\r\n20\r\n7\r\n"), std::string::npos) << drop;
  EXPECT_EQ(drop.find("s3cret"), std::string::npos) << drop;

  caller.Send("P");
  ASSERT_TRUE(caller.WaitFor([](const VtermScreen& s) { return ShownMoves(s).has_value(); }, "the play screen"));
  caller.Send("Q");
  ASSERT_TRUE(caller.WaitForText(kPlayAgainText));
  caller.Send("N");
  ASSERT_TRUE(caller.WaitForText(kScoreboardTitle));
  EXPECT_TRUE(caller.WaitForText(" 1. Alice@NIGHT "));
  caller.Send("\r");  // the door's end

  EXPECT_NE(server.host->WaitForLog("node 1: exited with code 0", kStateTimeout), "") << server.host->log();
  EXPECT_EQ(server.host->WaitExit(kStateTimeout), 0);
  EXPECT_NE(server.host->log().find("node 1: rlogin caller Alice@NIGHT from 127.0.0.1 (terminal ansi/38400)"),
            std::string::npos)
      << server.host->log();
  EXPECT_EQ(server.host->log().find("s3cret"), std::string::npos) << server.host->log();
}

// The board sends its secret; the file keeps only its hash.
TEST(RloginDoorServer, ABoardWhoseSecretIsKeptAsAHashLogsIn) {
  DoorServer server;
  TcpCaller caller(server.port);
  caller.Send(RloginHandshakeBytes("s3cret-night", "[HASHED]Hal"));
  ASSERT_TRUE(caller.WaitForText(kMenuText)) << server.host->log();
  EXPECT_NE(server.host->WaitForLog("node 1: rlogin caller Hal@HASHED from 127.0.0.1", kStateTimeout), "");
  TcpCaller wrong(server.port);
  wrong.Send(RloginHandshakeBytes("s3cret-nigh", "[HASHED]Hal"));
  wrong.WaitUntil([](const VtermScreen&) { return false; }, 5s);
  EXPECT_EQ(wrong.received(),
            "\x01"
            "Call refused: wrong secret for board HASHED.\r\n");
}

// Every way the host hands a caller to the door: the socket itself (with
// -P: no telnet on it), or the host relaying on a pty or pipes. The caller
// gets no telnet byte either way, and the door takes its keys.
class RloginMode : public testing::TestWithParam<const char*> {};

TEST_P(RloginMode, ACallerIsServedWithoutTelnet) {
  HostConfig config;
  config.mode = GetParam();
  DoorServer server(config);
  TcpCaller caller(server.port);
  caller.Send(RloginHandshakeBytes("s3cret-night", "[NIGHT]Mo"));
  ASSERT_TRUE(caller.WaitForText(kMenuText)) << server.host->log();
  caller.Send("P");
  EXPECT_TRUE(caller.WaitFor([](const VtermScreen& s) { return ShownMoves(s).has_value(); }, "the play screen"));
  EXPECT_EQ(caller.received().find('\xFF'), std::string::npos);
  caller.HangUp();
  EXPECT_NE(server.host->WaitForLog("node 1: exited with code 0", kStateTimeout), "") << server.host->log();
}

INSTANTIATE_TEST_SUITE_P(Modes, RloginMode, testing::Values("door32", "ns", "inetd", "stdio-pty", "stdio-pipe"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

struct RefusalCase {
  const char* name;
  std::string sent;
  const char* why;  // as the caller and the log get it
};

class RloginRefusal : public testing::TestWithParam<RefusalCase> {};

// One host for the lot would do too, but each case must be seen to start
// nothing, whatever the others did.
TEST_P(RloginRefusal, IsOneLineAndTheConnectionClosedWithNothingStarted) {
  const RefusalCase& c = GetParam();
  DoorServer server({}, /*login_seconds=*/1);
  ASSERT_NE(server.port, 0) << server.host->log();
  {
    TcpCaller caller(server.port);
    caller.Send(c.sent);
    const auto sent = SteadyClock::now();
    ASSERT_TRUE(caller.WaitUntil([](const VtermScreen&) { return false; }, 10s) || caller.ended());
    EXPECT_TRUE(caller.ended()) << "the connection stayed open";
    EXPECT_LT(SteadyClock::now() - sent, 5s);
    EXPECT_EQ(caller.received(),
              "\x01"
              "Call refused: "s +
                  c.why + ".\r\n");
  }
  const std::string line = server.host->WaitForLog("rlogin: refused 127.0.0.1: ", kStateTimeout);
  EXPECT_EQ(line, "rlogin: refused 127.0.0.1: "s + c.why) << server.host->log();

  // Another caller is served as ever, and is the only one started.
  {
    TcpCaller caller(server.port);
    caller.Send(RloginHandshakeBytes("s3cret-night", "NIGHT Bob"));
    ASSERT_TRUE(caller.WaitForText(kMenuText));
    caller.Send("Q");
    EXPECT_NE(server.host->WaitForLog("node 1: exited with code 0", kStateTimeout), "");
  }
  EXPECT_EQ(server.host->WaitExit(kStateTimeout), 0);
  EXPECT_EQ(Occurrences(server.host->log(), " started pid "), 1u) << server.host->log();
  EXPECT_EQ(server.host->log().find("s3cret"), std::string::npos) << server.host->log();
}

INSTANTIATE_TEST_SUITE_P(
    Logins, RloginRefusal,
    testing::Values(
        RefusalCase{"wrong_secret", RloginHandshakeBytes("guess", "[NIGHT]Alice"), "wrong secret for board NIGHT"},
        RefusalCase{"other_boards_secret", RloginHandshakeBytes("s3cret-far", "[NIGHT]Alice"),
                    "wrong secret for board NIGHT"},
        RefusalCase{"unknown_tag", RloginHandshakeBytes("s3cret-night", "[DAY]Alice"), "no board DAY here"},
        RefusalCase{"no_tag", RloginHandshakeBytes("s3cret-night", "Alice"), "no board's tag before the player's name"},
        RefusalCase{"forbidden_address", RloginHandshakeBytes("s3cret-far", "[FAR]Alice"),
                    "board FAR does not call from 127.0.0.1"},
        RefusalCase{"no_name", RloginHandshakeBytes("s3cret-night", "[NIGHT]"), "board NIGHT sent no player's name"},
        RefusalCase{"not_rlogin", "GET / HTTP/1.1\r\n\r\n", "not an RLogin handshake"},
        RefusalCase{"oversized_field", "\0s3cret-night\0"s + std::string(300, 'x'),
                    "the server user is longer than 256 bytes"},
        RefusalCase{"never_ends", "\0s3cret-night\0[NIGHT]Ali"s, "no whole handshake within 1 s"}),
    [](const auto& info) { return std::string(info.param.name); });

// The node count and the per-address limit hold for board callers as for
// any: the one past them is refused and nothing is started for it.
TEST(RloginDoorServer, LimitsRefuseTheCallerPastThem) {
  const struct {
    const char* name;
    int nodes;
    int per_ip;
    const char* why;
  } cases[] = {{"nodes", 1, 0, "all nodes are busy"}, {"per address", 4, 1, "too many calls from 127.0.0.1 at once"}};
  for (const auto& c : cases) {
    HostConfig config;
    config.nodes = c.nodes;
    config.per_ip = c.per_ip;
    DoorServer server(config);
    TcpCaller first(server.port);
    first.Send(RloginHandshakeBytes("s3cret-night", "[NIGHT]One"));
    ASSERT_TRUE(first.WaitForText(kMenuText)) << c.name;
    TcpCaller second(server.port);
    second.Send(RloginHandshakeBytes("s3cret-night", "[NIGHT]Two"));
    second.WaitUntil([](const VtermScreen&) { return false; }, 5s);
    EXPECT_TRUE(second.ended()) << c.name;
    EXPECT_EQ(second.received(),
              "\x01"
              "Call refused: "s +
                  c.why + ".\r\n")
        << c.name;
    EXPECT_NE(server.host->WaitForLog("rlogin: refused", kStateTimeout), "") << c.name;
    EXPECT_EQ(Occurrences(server.host->log(), " started pid "), 1u) << c.name << server.host->log();
  }
}

TEST(RloginDoorServer, TheBoardsFileIsReadAgainAtSighupAndABrokenOneKeepsTheBoards) {
  HostConfig config;
  config.callers = 2;
  DoorServer server(config);
  auto call = [&](const std::string& secret, const std::string& user) {
    TcpCaller caller(server.port);
    caller.Send(RloginHandshakeBytes(secret, user));
    caller.WaitUntil([](const VtermScreen& s) { return ScreenShows(s, kMenuText); }, 10s);
    const bool served = ScreenShows(caller.screen(), kMenuText);
    if (served) caller.Send("Q");
    return served;
  };
  EXPECT_FALSE(call("day-secret", "[DAY]Carol"));

  WriteBoardsFile(server.boards, std::string(kBoards) + "DAY day-secret 127.0.0.0/8\n");
  server.host->Signal(SIGHUP);
  EXPECT_NE(server.host->WaitForLog("boards: 4 from " + server.boards.string() + ", read again", kStateTimeout), "")
      << server.host->log();
  EXPECT_TRUE(call("day-secret", "[DAY]Carol"));

  WriteBoardsFile(server.boards, "DAY\n");
  server.host->Signal(SIGHUP);
  EXPECT_NE(
      server.host->WaitForLog(
          "boards: kept the 4 as they were: " + server.boards.string() + ":1: board DAY has no secret", kStateTimeout),
      "")
      << server.host->log();
  EXPECT_TRUE(call("day-secret", "[DAY]Carol"));
  EXPECT_EQ(server.host->WaitExit(kStateTimeout), 0);
}

// A boards file the host cannot use stops it before it listens.
TEST(RloginDoorServer, ABoardsFileThatCannotBeUsedStopsTheHost) {
  DoorDirectory dir;
  const fs::path boards = dir / "boards";
  WriteBoardsFile(boards, kBoards);
  chmod(boards.c_str(), 0644);
  HostConfig config;
  config.extra_args = {"--rlogin", "0", "--boards", boards.string()};
  EXPECT_THROW(Host(dir.path(), config), std::runtime_error);
}

}  // namespace
}  // namespace kavro::test
