// A real telnet client (inetutils) in a real terminal plays one visit
// through the door host: the door inherits the connection (or finds it on
// descriptor 0), negotiates with the client and reads its keys, arrow keys
// included. The door runs on the
// fast clock, as its animations are not on trial.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/arrow_moves.h"
#include "tests/support/door_host_harness.h"
#include "tests/support/shown_board.h"

namespace kavro::test {
namespace {

std::string TelnetProgram() {
  for (const char* path : {"/usr/bin/inetutils-telnet", "/usr/bin/telnet"}) {
    if (std::filesystem::exists(path)) return path;
  }
  return {};
}

// How the menu line is sent: its "P]lay" part, once per drawing of the menu.
constexpr std::string_view kMenuLineSent = "\x1b[1;33mP\x1b[0;31m]\x1b[1;37mlay";

// inetutils telnet on a pty, to the host's port, with a HOME of its own (no
// .telnetrc of the user's) and an ANSI terminal.
DoorLaunch TelnetTo(const std::string& telnet, int port, const TempDir& home) {
  DoorLaunch launch;
  launch.program = telnet;
  launch.args = {"127.0.0.1", std::to_string(port)};
  launch.link = CallerLink::kPty;
  launch.env = {{"HOME", home.path().string()}, {"TERM", "ansi"}};
  return launch;
}

TEST(TelnetClient, PlaysAVisitWithArrowKeysAndTheDoorReturnsZero) {
  const std::string telnet = TelnetProgram();
  ASSERT_FALSE(telnet.empty()) << "inetutils-telnet is not installed (tools/test.sh installs it)";
  DoorDirectory dir;
  Host host(dir.path(), WithFastDoor(HostConfig{}));
  TempDir home;
  DoorProcess client(TelnetTo(telnet, host.port(), home));
  FdFeed caller(client.output_fd(), StreamCharset::kCp437);

  // The client answers the door's announcements at once; the menu has long
  // finished its animation when nothing more comes for a second, and those
  // answers must not have reached the menu as keys.
  ASSERT_TRUE(caller.WaitForText(kMenuText));
  caller.WaitQuiet(1000ms);
  EXPECT_EQ(Occurrences(caller.received(), kMenuLineSent), 1u);
  EXPECT_TRUE(RowShows(caller.screen(), 23, kMenuText));

  client.SendToStdin("P");
  ASSERT_TRUE(caller.WaitFor([](const VtermScreen& s) { return ShownMoves(s) == 0; }, "a new game (Moves: 0)"));
  caller.WaitQuiet(300ms);
  std::string board_before;
  for (int row = 2; row <= 22; ++row) board_before += caller.screen().RowText(row);

  // Any board with room has a direction that moves something, so taking the
  // four in turn always gets on; a direction that moves nothing shows nothing.
  const std::string_view arrows[] = {kLeft, kUp, kRight, kDown};
  int moves = 0;
  for (int key = 0; key < 12 && moves < 2; ++key) {
    client.SendToStdin(arrows[key % 4]);
    caller.WaitUntil([&](const VtermScreen& s) { return ShownMoves(s).value_or(0) > moves; }, 3000ms);
    moves = ShownMoves(caller.screen()).value_or(moves);
  }
  EXPECT_GE(moves, 2);
  caller.WaitQuiet(300ms);
  std::string board_after;
  for (int row = 2; row <= 22; ++row) board_after += caller.screen().RowText(row);
  EXPECT_NE(board_after, board_before) << ScreenDump(caller.screen());

  client.SendToStdin("Q");
  ASSERT_TRUE(caller.WaitForText(kPlayAgainText));
  client.SendToStdin("N");
  ASSERT_TRUE(caller.WaitFor(
      [](const VtermScreen& s) { return ScreenShows(s, kScoreboardTitle) && ScreenShows(s, kContinueText); },
      "the scoreboard"));
  EXPECT_TRUE(ScreenShows(caller.screen(), "Caller 1"));
  client.SendToStdin("\r");

  EXPECT_NE(host.WaitForLog("node 1: exited with code 0, 0 bytes on stderr", kStateTimeout), "") << host.log();
  EXPECT_EQ(host.WaitExit(kStateTimeout), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "SCORES" / "SCORE.001"));
}

// The same client on a host that passes the socket as descriptor 0, as
// inetd does, from a terminal in application cursor mode: its arrows come as
// ESC O A-D and must move the tiles their way (the board is read back from
// the screen and checked against the slide).
TEST(TelnetClient, ApplicationModeArrowsMoveTheirWayOnAnInetdHost) {
  const std::string telnet = TelnetProgram();
  ASSERT_FALSE(telnet.empty()) << "inetutils-telnet is not installed (tools/test.sh installs it)";
  DoorDirectory dir;
  HostConfig config;
  config.mode = "inetd";
  Host host(dir.path(), WithFastDoor(config));
  TempDir home;
  DoorProcess client(TelnetTo(telnet, host.port(), home));
  FdFeed caller(client.output_fd(), StreamCharset::kCp437);

  ASSERT_TRUE(caller.WaitForText(kMenuText));
  caller.WaitQuiet(300ms);
  client.SendToStdin("P");
  ASSERT_TRUE(caller.WaitFor([](const VtermScreen& s) { return ShownMoves(s) == 0; }, "a new game"));
  caller.WaitQuiet(300ms);
  const ArrowKey arrows[] = {{"\x1bOD", SlideWay::kLeft}, {"\x1bOC", SlideWay::kRight}, {"\x1bOA", SlideWay::kUp},
                             {"\x1bOB", SlideWay::kDown}, {"\x1bOD", SlideWay::kLeft},  {"\x1bOC", SlideWay::kRight}};
  const int moved = PlayArrowsCheckingTheBoard(
      caller, [&](std::string_view keys) { client.SendToStdin(keys); }, arrows);
  EXPECT_GE(moved, 2);
  client.SendToStdin("Q");
  ASSERT_TRUE(caller.WaitForText(kPlayAgainText));
  client.SendToStdin("N");
  ASSERT_TRUE(caller.WaitForText(kScoreboardTitle));
  client.SendToStdin("\r");
  EXPECT_NE(host.WaitForLog("node 1: exited with code 0, 0 bytes on stderr", kStateTimeout), "") << host.log();
  EXPECT_EQ(host.WaitExit(kStateTimeout), 0);
}

}  // namespace
}  // namespace kavro::test
