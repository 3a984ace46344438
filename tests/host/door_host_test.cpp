// The ends of a call that the caller does not choose from the menu, as the
// board sees them through the door host: a caller who hangs up in the middle
// of a game, one whose time runs out, and the host itself told to stop.
// Either way the door returns 0.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>

#include "tests/support/door_host_harness.h"

namespace kavro::test {
namespace {

// Started with -N<node> -S<socket>, so the command-line hand-over is the
// one on trial here (the drop-file hand-over is everywhere else).
TEST(CallEnds, CallerWhoHangsUpMidGameEndsTheDoorWithZero) {
  DoorDirectory dir;
  HostConfig config;
  config.mode = "ns";
  Host host(dir.path(), WithFastDoor(config));
  {
    TcpCaller caller(host.port());
    ASSERT_TRUE(caller.WaitForText(kMenuText));
    caller.Send("P");
    ASSERT_TRUE(caller.WaitFor([](const VtermScreen& s) { return ShownMoves(s).has_value(); }, "the play screen"));
  }  // the caller hangs up while the first tiles grow in

  EXPECT_NE(host.WaitForLog("node 1: exited with code 0, 0 bytes on stderr", kStateTimeout), "") << host.log();
  EXPECT_EQ(host.WaitExit(kStateTimeout), 0);
  // The game was abandoned, not recorded.
  EXPECT_FALSE(std::filesystem::exists(dir / "SCORES" / "SCORE.001"));
}

// One minute left in the drop file, on a door whose clock runs sixty times
// faster: the minute is up after about a second.
TEST(CallEnds, CallerWhoseTimeRunsOutIsToldAndTheDoorEndsWithZero) {
  DoorDirectory dir;
  HostConfig config;
  config.door = TestProgram("host_fast_door");
  config.minutes = 1;
  config.env = {{"KAVRO_CLOCK_SCALE", "60"}};
  Host host(dir.path(), config);
  TcpCaller caller(host.port());
  const auto connected = SteadyClock::now();
  ASSERT_TRUE(caller.WaitForText(kMenuText));
  ASSERT_TRUE(caller.WaitForText("Your Time Has Expired.  Returning To BBS..."));
  // Not before half the minute had passed: the limit is the drop file's.
  EXPECT_GE(SteadyClock::now() - connected, 500ms);

  EXPECT_NE(host.WaitForLog("node 1: exited with code 0, 0 bytes on stderr", kStateTimeout), "") << host.log();
  EXPECT_EQ(host.WaitExit(kStateTimeout), 0);
}

// SIGTERM and SIGINT stop the host, and so does SIGHUP where there is no
// boards file for it to read again (a closed terminal): each running door
// is hung up and ends by itself, and the host exits 0.
TEST(CallEnds, AStopSignalHangsUpTheRunningDoorsAndTheHostExitsZero) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    DoorDirectory dir;
    HostConfig config;
    config.callers = 0;
    Host host(dir.path(), WithFastDoor(config));
    TcpCaller caller(host.port());
    ASSERT_TRUE(caller.WaitForText(kMenuText));
    host.Signal(sig);
    EXPECT_EQ(host.WaitExit(kStateTimeout), 0) << host.log();
    EXPECT_NE(host.WaitForLog("node 1: exited with code 0", 0ms), "") << host.log();
  }
}

}  // namespace
}  // namespace kavro::test
