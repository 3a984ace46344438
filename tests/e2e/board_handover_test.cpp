// The door as real boards hand a caller over, through the door host's quirks:
// callers connecting at once, the socket on descriptor 0 (inetd), a
// connection that is non-blocking when handed over or made so during the
// run, a slow caller who stops reading, a caller who hangs up with keys typed
// ahead, and the older drop files (DOOR.SYS, DORINFO1.DEF). The doors run on
// the fast clock: only the hand-over is on trial.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "game/tile_art.h"
#include "tests/support/case_printer.h"
#include "tests/support/door_host_harness.h"

namespace kavro::test {
namespace {

using test::PrintTo;

std::string Contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

constexpr std::string_view kExitedWithZero = "node 1: exited with code 0, 0 bytes on stderr";

HostConfig FastHost(std::string mode, std::vector<std::string> extra = {}) {
  HostConfig config;
  config.mode = std::move(mode);
  config.extra_args = std::move(extra);
  return WithFastDoor(config);
}

// From the menu: a game of a few moves, quit, no other game, the scoreboard
// and out. The slot file shows the game was recorded.
void PlayAVisit(TcpCaller& caller, const DoorDirectory& dir) {
  caller.Send("P");
  ASSERT_TRUE(caller.WaitFor([](const VtermScreen& s) { return ShownMoves(s) == 0; }, "a new game"));
  const std::string_view arrows[] = {kLeft, kUp, kRight, kDown};
  int moves = 0;
  for (int key = 0; key < 12 && moves < 2; ++key) {
    caller.Send(arrows[key % 4]);
    caller.WaitUntil([&](const VtermScreen& s) { return ShownMoves(s).value_or(0) > moves; }, 2000ms);
    moves = ShownMoves(caller.screen()).value_or(moves);
  }
  EXPECT_GE(moves, 2) << ScreenDump(caller.screen());
  caller.Send("Q");
  ASSERT_TRUE(caller.WaitForText(kPlayAgainText));
  caller.Send("N");
  ASSERT_TRUE(caller.WaitFor(
      [](const VtermScreen& s) { return ScreenShows(s, kScoreboardTitle) && ScreenShows(s, kContinueText); },
      "the scoreboard"));
  caller.Send("\r");
  EXPECT_TRUE(std::filesystem::exists(dir / "SCORES" / "SCORE.001"));
}

// Of 64 callers who connect while the board is too busy to accept, every one
// is queued (none is left retrying its connection), and every one gets an
// answer once it accepts again: the door, or "All nodes are busy.".
TEST(BoardHandOver, CallersConnectingAtOnceAllWaitForTheBoard) {
  DoorDirectory dir;
  HostConfig config = FastHost("door32");
  config.nodes = 1;
  Host host(dir.path(), config);

  constexpr int kCallers = 64;
  host.Signal(SIGSTOP);
  std::vector<int> sockets;
  for (int i = 0; i < kCallers; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(host.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    sockets.push_back(fd);
  }
  // A connection the queue had no room for waits a second before it tries
  // again; these have had half that.
  std::this_thread::sleep_for(500ms);
  int queued = 0;
  for (const int fd : sockets) {
    pollfd p{fd, POLLOUT, 0};
    int error = -1;
    socklen_t len = sizeof error;
    if (::poll(&p, 1, 0) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) {
      ++queued;
    }
  }
  host.Signal(SIGCONT);
  EXPECT_EQ(queued, kCallers);

  int answered = 0;
  for (const int fd : sockets) {
    pollfd p{fd, POLLIN, 0};
    char byte;
    if (::poll(&p, 1, static_cast<int>(kStateTimeout.count())) == 1 && ::recv(fd, &byte, 1, 0) == 1) ++answered;
    ::close(fd);
  }
  EXPECT_EQ(answered, kCallers);
}

// The socket as descriptor 0, as inetd-style hosts pass it, named in the
// drop file or on the command line: the caller plays a whole visit.
class InetdCaller : public ::testing::TestWithParam<const char*> {};

TEST_P(InetdCaller, PlaysAVisitOnTheSocketOnDescriptorZero) {
  DoorDirectory dir;
  Host host(dir.path(), FastHost(GetParam()));
  TcpCaller caller(host.port());
  ASSERT_TRUE(caller.WaitForText(kMenuText));
  PlayAVisit(caller, dir);
  EXPECT_NE(host.WaitForLog(kExitedWithZero, kStateTimeout), "") << host.log();
  EXPECT_EQ(host.WaitExit(kStateTimeout), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, InetdCaller, ::testing::Values("inetd", "inetd-ns"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "inetd" ? "drop_file" : "command_line";
                         });

struct HandBackCase {
  const char* name;
  const char* option;       // door_host option, or none
  const char* handed_back;  // the host's log line
};

const HandBackCase kHandBacks[] = {
    {"blocking", nullptr, "node 1: handed back blocking (blocking at the start)"},
    {"non_blocking", "--hand-over-nonblocking", "node 1: handed back non-blocking (non-blocking at the start)"},
};

// The board shares the open connection with the door, and gets it back with
// the file status flags it handed over.
class HandBack : public ::testing::TestWithParam<HandBackCase> {};

TEST_P(HandBack, TheConnectionComesBackAsItWasHandedOver) {
  DoorDirectory dir;
  std::vector<std::string> extra;
  if (GetParam().option) extra.push_back(GetParam().option);
  Host host(dir.path(), FastHost("door32", extra));
  TcpCaller caller(host.port());
  ASSERT_TRUE(caller.WaitForText(kMenuText));
  caller.Send("Q");
  EXPECT_NE(host.WaitForLog(kExitedWithZero, kStateTimeout), "") << host.log();
  EXPECT_NE(host.WaitForLog(GetParam().handed_back, kStateTimeout), "") << host.log();
  EXPECT_EQ(host.WaitExit(kStateTimeout), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandBack, ::testing::ValuesIn(kHandBacks),
                         [](const auto& info) { return std::string(info.param.name); });

// A caller with the smallest socket buffers, on a connection the board makes
// non-blocking while the door runs, goes through the credits and the three
// help pages back to the menu and stops reading for three seconds while the
// door draws them. Nothing the door sent is lost: every piece of art arrives
// byte for byte, as often as it was shown, and the caller's screen shows what
// the door's own console shows, cell for cell, at the menu.
TEST(BoardHandOver, SlowCallerOnANonBlockingConnectionGetsEveryByte) {
  DoorDirectory dir;
  HostConfig config = FastHost("door32", {"--nonblocking", "--send-buffer", "1"});
  config.console_log = true;
  config.env["KAVRO_CHARSET"] = "utf8";
  Host host(dir.path(), config);
  TcpCaller caller(host.port(), 1);  // the kernel makes it its smallest
  FileFeed console(dir / "nodes" / "1" / "CONSOLE.LOG", StreamCharset::kUtf8);

  const auto same_when_quiet = [&](const char* point, const std::function<bool(const VtermScreen&)>& reached) {
    const auto deadline = SteadyClock::now() + kStateTimeout;
    std::string diff = "the point was never reached";
    while (SteadyClock::now() < deadline) {
      caller.Pump(10ms);
      console.Pump(10ms);
      const auto last = std::max(caller.last_arrival(), console.last_arrival());
      if (!reached(caller.screen()) || SteadyClock::now() - last < 250ms) continue;
      diff = ScreenDiff(caller.screen(), console.screen(), 24);
      if (diff.empty()) return true;
    }
    ADD_FAILURE() << "at " << point << " (caller / console):\n"
                  << diff << "caller:\n"
                  << ScreenDump(caller.screen()) << "console:\n"
                  << ScreenDump(console.screen());
    return false;
  };
  const auto menu = [](const VtermScreen& s) { return RowShows(s, 23, kMenuText); };
  ASSERT_TRUE(same_when_quiet("the menu", menu));
  const std::size_t before = caller.data().size();
  caller.Send("C\rH\r\r\r");
  std::this_thread::sleep_for(3s);
  ASSERT_TRUE(same_when_quiet("the menu after the help",
                              [&](const VtermScreen& s) { return menu(s) && caller.data().size() > before; }));

  game::InitTileArt();
  const std::string_view later = std::string_view(caller.data()).substr(before);
  EXPECT_EQ(Occurrences(later, game::TileArt.CreditsScreen), 1u);
  for (int page = 1; page <= 3; ++page) {
    EXPECT_EQ(Occurrences(later, game::TileArt.HelpPages[page]), 1u) << "help page " << page;
  }
  std::printf("[ slow     ] %zu bytes sent while the caller did not read\n", later.size());
  caller.Send("Q");
  EXPECT_NE(host.WaitForLog(kExitedWithZero, kStateTimeout), "") << host.log();
  EXPECT_EQ(host.WaitExit(kStateTimeout), 0);
}

// A caller who never reads, with the smallest socket buffers, cannot hold the
// node: with one minute left (a second on a clock sixty times faster) the
// door is told its time is up while its send waits, and ends with 0.
TEST(BoardHandOver, CallerWhoNeverReadsIsEndedByTheTimeLimit) {
  DoorDirectory dir;
  HostConfig config = FastHost("door32", {"--send-buffer", "1"});
  config.minutes = 1;
  config.env["KAVRO_CLOCK_SCALE"] = "60";
  Host host(dir.path(), config);
  TcpCaller caller(host.port(), 1);
  const auto connected = SteadyClock::now();
  EXPECT_NE(host.WaitForLog(kExitedWithZero, kStateTimeout), "") << host.log();
  EXPECT_LT(SteadyClock::now() - connected, 10s);
  EXPECT_EQ(host.WaitExit(kStateTimeout), 0);
}

// The sysop's terminal (the door's standard output, a pty) is left unread
// for the whole call: the caller still plays a game of many moves to its end.
TEST(BoardHandOver, SysopTerminalNobodyReadsNeverHoldsTheCallerUp) {
  DoorDirectory dir;
  HostConfig config = FastHost("door32", {"--console-unread"});
  config.env["KAVRO_CHARSET"] = "utf8";
  Host host(dir.path(), config);
  TcpCaller caller(host.port());
  ASSERT_TRUE(caller.WaitForText(kMenuText));
  caller.Send("P");
  ASSERT_TRUE(caller.WaitFor([](const VtermScreen& s) { return ShownMoves(s) == 0; }, "a new game"));
  const std::string_view arrows[] = {kLeft, kUp, kRight, kDown};
  int moves = 0;
  // A board with room always has a direction that moves: four arrows in a
  // row that move nothing mean the door is stuck.
  for (int key = 0, still = 0; key < 60 && moves < 16 && still < 4; ++key) {
    caller.Send(arrows[key % 4]);
    const bool moved =
        caller.WaitUntil([&](const VtermScreen& s) { return ShownMoves(s).value_or(0) > moves; }, 2000ms);
    still = moved ? 0 : still + 1;
    moves = ShownMoves(caller.screen()).value_or(moves);
  }
  EXPECT_GE(moves, 16) << ScreenDump(caller.screen());
  // Far more than a pty holds unread.
  EXPECT_GT(caller.data().size(), 40u * 1024) << "the visit drew too little to fill the console";
  ASSERT_TRUE(QuitAndLeaveTheScoreboard(caller));
  EXPECT_NE(host.WaitForLog(kExitedWithZero, kStateTimeout), "") << host.log();
  EXPECT_EQ(host.WaitExit(kStateTimeout), 0);
}

// A caller who types 2,000 arrows ahead in a game and hangs up is noticed at
// once: the door does not play the keys out first.
TEST(BoardHandOver, HangUpWithKeysTypedAheadEndsTheDoorAtOnce) {
  DoorDirectory dir;
  Host host(dir.path(), FastHost("door32"));
  TcpCaller caller(host.port());
  ASSERT_TRUE(caller.WaitForText(kMenuText));
  caller.Send("P");
  ASSERT_TRUE(caller.WaitFor([](const VtermScreen& s) { return ShownMoves(s) == 0; }, "a new game"));
  std::string keys;
  const std::string_view arrows[] = {kLeft, kUp, kRight, kDown};
  for (int i = 0; i < 2000; ++i) keys += arrows[i % 4];
  caller.Send(keys);
  caller.HangUp();
  const auto hung_up = SteadyClock::now();
  EXPECT_NE(host.WaitForLog(kExitedWithZero, kStateTimeout), "") << host.log();
  EXPECT_LT(SteadyClock::now() - hung_up, 3s)
      << std::chrono::duration_cast<Ms>(SteadyClock::now() - hung_up).count() << " ms";
  EXPECT_EQ(host.WaitExit(kStateTimeout), 0);
}

struct OlderDropFile {
  const char* name;
  const char* mode;
  const char* drop_file;
};

const OlderDropFile kOlderDropFiles[] = {
    {"door_sys_on_pipes", "stdio-pipe", "door-sys"},
    {"door_sys_on_a_pty", "stdio-pty", "door-sys"},
    {"dorinfo_on_pipes", "stdio-pipe", "dorinfo"},
};

// A board that writes DOOR.SYS or DORINFO1.DEF starts the door in stdio
// mode: the caller's name comes from the file, the caller from stdio.
class OlderDropFiles : public ::testing::TestWithParam<OlderDropFile> {};

TEST_P(OlderDropFiles, StdioModePlaysAVisitWithTheCallersName) {
  DoorDirectory dir;
  HostConfig config = FastHost(GetParam().mode, {"--drop-file", GetParam().drop_file});
  config.name = "Old Board";
  Host host(dir.path(), config);
  TcpCaller caller(host.port());
  ASSERT_TRUE(caller.WaitForText(kMenuText));
  caller.Send("P");
  ASSERT_TRUE(caller.WaitFor([](const VtermScreen& s) { return ShownMoves(s) == 0; }, "a new game"));
  caller.Send("Q");
  ASSERT_TRUE(caller.WaitForText(kPlayAgainText));
  EXPECT_TRUE(caller.WaitForText("Old Board"));
  caller.Send("N");
  ASSERT_TRUE(caller.WaitForText(kScoreboardTitle));
  caller.Send("\r");
  EXPECT_NE(host.WaitForLog(kExitedWithZero, kStateTimeout), "") << host.log();
  EXPECT_EQ(host.WaitExit(kStateTimeout), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, OlderDropFiles, ::testing::ValuesIn(kOlderDropFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// A DOOR.SYS naming COM1: on a board that does not start the door in stdio
// mode: handle 1 is the door's own standard output, no connection. The door
// never writes the caller's stream there; it says "No Carrier Detected" on
// its console and ends with 0.
TEST(BoardHandOver, SerialPortThatIsNoConnectionEndsTheDoorWithNoCarrier) {
  DoorDirectory dir;
  HostConfig config = FastHost("door32", {"--drop-file", "door-sys"});
  config.console_log = true;
  Host host(dir.path(), config);
  TcpCaller caller(host.port());
  EXPECT_NE(host.WaitForLog(kExitedWithZero, kStateTimeout), "") << host.log();
  EXPECT_EQ(host.WaitExit(kStateTimeout), 0);
  const std::string console = Contents(dir / "nodes" / "1" / "CONSOLE.LOG");
  EXPECT_NE(console.find("No Carrier Detected"), std::string::npos) << console;
  EXPECT_EQ(console.find("\xFF\xFB\x01"), std::string::npos) << "the telnet greeting went to standard output";
  caller.WaitQuiet(200ms);
  EXPECT_EQ(caller.data().find(kMenuText), std::string::npos);
}

}  // namespace
}  // namespace kavro::test
