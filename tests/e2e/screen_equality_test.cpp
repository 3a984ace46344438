// What the caller sees is what the sysop sees. One scripted visit through the
// door host; at every point where the door waits for a key, the caller's
// screen (a terminal emulator fed the bytes from the socket, CP437) and the
// sysop's (a terminal emulator fed what the door drew on its pty standard
// output, UTF-8) hold the same rows 1-24, cell for cell: character, colour,
// brightness. The door runs on the fast clock: the animations are not on
// trial, only where they end.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/door_host_harness.h"

namespace kavro::test {
namespace {

std::string AllText(const VtermScreen& screen) {
  std::string text;
  for (int row = 1; row <= 24; ++row) text += screen.RowText(row);
  return text;
}

class ScreenEquality : public ::testing::Test {
 protected:
  ScreenEquality()
      : host_(dir_.path(), Config()),
        caller_(host_.port()),
        console_(dir_ / "nodes" / "1" / "CONSOLE.LOG", StreamCharset::kUtf8) {}

  static HostConfig Config() {
    HostConfig config;
    config.console_log = true;
    config.env = {{"KAVRO_CHARSET", "utf8"}};
    return WithFastDoor(config);
  }

  // Waits until the caller's screen shows `reached`, both streams have been
  // quiet for a moment (the door waits for a key), and the screens agree;
  // fails with the differences if they never do.
  void ExpectSameAt(const char* point, const std::function<bool(const VtermScreen&)>& reached) {
    const auto deadline = SteadyClock::now() + kStateTimeout;
    std::string diff = "the point was never reached";
    while (SteadyClock::now() < deadline) {
      caller_.Pump(10ms);
      console_.Pump(10ms);
      const auto last = std::max(caller_.last_arrival(), console_.last_arrival());
      if (!reached(caller_.screen()) || SteadyClock::now() - last < 250ms) continue;
      diff = ScreenDiff(caller_.screen(), console_.screen(), 24);
      if (diff.empty()) {
        last_text_ = AllText(caller_.screen());
        return;
      }
    }
    ADD_FAILURE() << "at " << point << " (caller / console):\n"
                  << diff << "caller:\n"
                  << ScreenDump(caller_.screen()) << "console:\n"
                  << ScreenDump(console_.screen());
  }

  // A new information screen: its prompt, and not the screen before.
  std::function<bool(const VtermScreen&)> NewPromptScreen() {
    const std::string before = last_text_;
    return [before](const VtermScreen& s) {
      return ScreenShows(s, kContinueText) && !ScreenShows(s, kMenuText) && AllText(s) != before;
    };
  }

  DoorDirectory dir_;
  Host host_;
  TcpCaller caller_;
  FileFeed console_;
  std::string last_text_;
};

TEST_F(ScreenEquality, CallerAndSysopSeeTheSameAtEveryStablePointOfAVisit) {
  const auto menu = [](const VtermScreen& s) { return RowShows(s, 23, kMenuText); };
  ExpectSameAt("the menu", menu);

  caller_.Send("C");
  ExpectSameAt("the credits", NewPromptScreen());
  caller_.Send("\r");
  ExpectSameAt("the menu again", menu);

  caller_.Send("H");
  ExpectSameAt("help page 1", NewPromptScreen());
  caller_.Send("\r");
  ExpectSameAt("help page 2", NewPromptScreen());
  caller_.Send("\r");
  ExpectSameAt("help page 3", NewPromptScreen());
  caller_.Send("P");  // an upper-case P at the last prompt starts a game at once
  ExpectSameAt("a new game", [](const VtermScreen& s) { return ShownMoves(s) == 0; });

  // Directions in turn until three moves have been made (one that moves
  // nothing draws nothing).
  const std::string_view arrows[] = {kLeft, kUp, kRight, kDown};
  int moves = 0;
  for (int key = 0; key < 16 && moves < 3; ++key) {
    caller_.Send(arrows[key % 4]);
    caller_.WaitUntil([&](const VtermScreen& s) { return ShownMoves(s).value_or(0) > moves; }, 3000ms);
    moves = ShownMoves(caller_.screen()).value_or(moves);
  }
  EXPECT_GE(moves, 3);
  ExpectSameAt("the board after three moves", [moves](const VtermScreen& s) { return ShownMoves(s) == moves; });

  caller_.Send("Q");
  ExpectSameAt("the lose screen", [](const VtermScreen& s) { return ScreenShows(s, kPlayAgainText); });
  caller_.Send("N");
  ExpectSameAt("the scoreboard",
               [](const VtermScreen& s) { return ScreenShows(s, kScoreboardTitle) && ScreenShows(s, kContinueText); });
  caller_.Send("\r");

  EXPECT_NE(host_.WaitForLog("node 1: exited with code 0, 0 bytes on stderr", kStateTimeout), "") << host_.log();
}

}  // namespace
}  // namespace kavro::test
