// The caller joined to the door's standard input and output, the two ways
// Linux boards do it (stdio mode with -X and a DOOR32.SYS, and a DOOR32.SYS
// of comm type 0 without -X), through a pty and through pipes. The host does
// the telnet; the door draws CP437 on standard output, reads the caller's
// keys on standard input, never writes to standard error, and ends with 0
// soon after the caller hangs up. The visits run on the fast door (the
// animations are not on trial here); how soon the real door ends after a
// hang-up is timed on the real door.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/door_host_harness.h"

namespace kavro::test {
namespace {

class StdioCaller : public ::testing::TestWithParam<const char*> {};

TEST_P(StdioCaller, PlaysAVisitInCp437AndHangingUpEndsTheDoorWithZero) {
  DoorDirectory dir;
  HostConfig config;
  config.mode = GetParam();
  Host host(dir.path(), WithFastDoor(config));
  TcpCaller caller(host.port());

  ASSERT_TRUE(caller.WaitForText(kMenuText));
  caller.Send("P");
  ASSERT_TRUE(caller.WaitFor([](const VtermScreen& s) { return ShownMoves(s) == 0; }, "a new game"));
  // A left or a right arrow always moves one of the two first tiles, unless
  // both rows are packed to one side; the four in turn always do.
  int moves = 0;
  for (std::string_view arrow : {kLeft, kRight, kUp, kDown}) {
    caller.Send(arrow);
    if (caller.WaitUntil([](const VtermScreen& s) { return ShownMoves(s).value_or(0) > 0; }, 3000ms)) {
      moves = *ShownMoves(caller.screen());
      break;
    }
  }
  EXPECT_GE(moves, 1) << ScreenDump(caller.screen());
  caller.Send("Q");
  ASSERT_TRUE(caller.WaitForText(kPlayAgainText));
  EXPECT_TRUE(caller.WaitForText("Caller 1"));
  caller.Send("N");
  ASSERT_TRUE(caller.WaitFor(
      [](const VtermScreen& s) { return ScreenShows(s, kScoreboardTitle) && ScreenShows(s, kContinueText); },
      "the scoreboard"));

  // The screen came as CP437 bytes, not as their UTF-8 forms.
  const std::string& data = caller.data();
  EXPECT_NE(data.find('\xC4'), std::string::npos);  // the board's horizontal lines
  EXPECT_EQ(data.find("\xE2\x94\x80"), std::string::npos);

  caller.HangUp();
  const auto hung_up = SteadyClock::now();
  EXPECT_NE(host.WaitForLog("node 1: exited with code 0, 0 bytes on stderr", kStateTimeout), "") << host.log();
  EXPECT_LT(SteadyClock::now() - hung_up, 3s);
  EXPECT_EQ(host.WaitExit(kStateTimeout), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "SCORES" / "SCORE.001"));
}

// A caller who hangs up while the door waits at a prompt (help page 1): the
// real door, on the real clock, ends with 0 within 3 s.
TEST(StdioCallerHangUp, RealDoorEndsWithZeroWithinThreeSeconds) {
  DoorDirectory dir;
  HostConfig config;
  config.mode = "stdio-pipe";
  Host host(dir.path(), config);
  TcpCaller caller(host.port());
  ASSERT_TRUE(caller.WaitForText(kMenuText));
  caller.Send("H");
  ASSERT_TRUE(caller.WaitFor(
      [](const VtermScreen& s) { return ScreenShows(s, "is played on a 4x4 grid") && RowShows(s, 24, kContinueText); },
      "help page 1"));
  caller.HangUp();
  const auto hung_up = SteadyClock::now();
  EXPECT_NE(host.WaitForLog("node 1: exited with code 0, 0 bytes on stderr", kStateTimeout), "") << host.log();
  EXPECT_LT(SteadyClock::now() - hung_up, 3s)
      << std::chrono::duration_cast<Ms>(SteadyClock::now() - hung_up).count() << " ms";
  EXPECT_EQ(host.WaitExit(kStateTimeout), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, StdioCaller, ::testing::Values("stdio-pty", "stdio-pipe", "type0-pty", "type0-pipe"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace kavro::test
