// The sysop's terminal is only a view of the caller's screen: a terminal that
// nobody reads (the door's standard output a pty left undrained) must never
// slow or freeze the caller's game.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/door_directory.h"
#include "tests/support/door_host_harness.h"
#include "tests/support/door_process.h"

namespace kavro::test {
namespace {

TEST(UndrainedSysopTerminal, CallerPlaysOnAndTheDoorEndsWithZero) {
  DoorDirectory dir;
  SocketPair pair;
  DoorLaunch launch;
  launch.program = TestProgram("host_fast_door");  // the pauses between screens are not the point
  launch.args = {"-N1", "-S" + std::to_string(pair.door)};
  launch.inherit = {pair.door};
  launch.link = CallerLink::kPty;  // the sysop's terminal: its master is never read
  launch.env = {{"KAVRO_CHARSET", "utf8"}, {"TERM", "xterm"}};
  launch.cwd = dir.path().string();
  DoorProcess door(launch);
  pair.CloseDoorEnd();
  SocketCaller caller(pair.caller);

  ASSERT_TRUE(caller.WaitForText(kMenuText));
  // Several times what a pty holds (about 17 KB): every screen is drawn for
  // the sysop as well.
  constexpr std::size_t kEnough = 96 * 1024;
  int rounds = 0;
  while (caller.received().size() < kEnough && rounds < 200) {
    ++rounds;
    caller.Send("C");
    ASSERT_TRUE(caller.WaitForText(kContinueText))
        << "round " << rounds << ", " << caller.received().size() << " bytes to the caller so far";
    caller.Send("\r");
    ASSERT_TRUE(caller.WaitForText(kMenuText)) << "round " << rounds;
  }
  EXPECT_GE(caller.received().size(), kEnough);
  caller.Send("Q");
  EXPECT_EQ(door.WaitExit(kStateTimeout), 0);
}

}  // namespace
}  // namespace kavro::test
