// Keys as real terminals send them, through the door host, on the socket and
// on standard input: arrows in application cursor mode (ESC O A-D) and with
// modifiers (ESC [ 1 ; m A-D) move the tiles as the plain arrows do; any
// other control sequence (function keys, Home, End) is dropped whole; and a
// board that passes the client's Enter through as CR LF, CR NUL or LF gets
// one Enter for it. The doors run on the fast clock: only the keys are on
// trial.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/arrow_moves.h"
#include "tests/support/case_printer.h"
#include "tests/support/door_host_harness.h"
#include "tests/support/shown_board.h"

namespace kavro::test {
namespace {

using test::PrintTo;

constexpr std::string_view kExitedWithZero = "node 1: exited with code 0, 0 bytes on stderr";
constexpr std::string_view kHelpPage1 = "is played on a 4x4 grid";
constexpr std::string_view kHelpPage3 = "Tips:";

HostConfig FastHost(const char* mode, std::vector<std::string> extra = {}) {
  HostConfig config;
  config.mode = mode;
  config.extra_args = std::move(extra);
  return WithFastDoor(config);
}

std::string ModeName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

class TerminalKeys : public ::testing::TestWithParam<const char*> {};

TEST_P(TerminalKeys, ApplicationModeAndModifiedArrowsMoveAsTheirArrows) {
  // Left and right first: with the sequence's last letter taken as a key,
  // "ESC O D" and "ESC [ 1 ; 5 D" would move the tiles right.
  // clang-format off
  const ArrowKey arrows[] = {
      {"\x1bOD", SlideWay::kLeft},     {"\x1bOC", SlideWay::kRight},    {"\x1bOA", SlideWay::kUp},
      {"\x1bOB", SlideWay::kDown},     {"\x1b[1;5D", SlideWay::kLeft},  {"\x1b[1;2C", SlideWay::kRight},
      {"\x1b[1;3A", SlideWay::kUp},    {"\x1b[1;5B", SlideWay::kDown},  {"\x1b[1;6D", SlideWay::kLeft},
  };
  // clang-format on
  DoorDirectory dir;
  Host host(dir.path(), FastHost(GetParam()));
  TcpCaller caller(host.port());
  ASSERT_TRUE(caller.WaitForText(kMenuText));
  caller.Send("P");
  ASSERT_TRUE(caller.WaitFor([](const VtermScreen& s) { return ShownMoves(s) == 0; }, "a new game"));
  caller.WaitQuiet(300ms);

  const int moved = PlayArrowsCheckingTheBoard(
      caller, [&](std::string_view keys) { caller.Send(keys); }, arrows);
  EXPECT_GE(moved, 4);
  ASSERT_TRUE(QuitAndLeaveTheScoreboard(caller));
  EXPECT_NE(host.WaitForLog(kExitedWithZero, kStateTimeout), "") << host.log();
}

// Function keys, Home and End at the menu, whose last letters are menu keys
// (P, C, H, Q among them), do nothing at all.
TEST_P(TerminalKeys, OtherControlSequencesAreDroppedWhole) {
  DoorDirectory dir;
  Host host(dir.path(), FastHost(GetParam()));
  TcpCaller caller(host.port());
  ASSERT_TRUE(caller.WaitForText(kMenuText));
  caller.WaitQuiet(300ms);
  caller.Send("\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[11~\x1b[15;2~\x1b[1;5C\x1b[1;5H\x1b[Q");
  caller.WaitQuiet(1000ms);
  const VtermScreen& screen = caller.screen();
  EXPECT_TRUE(RowShows(screen, 23, kMenuText)) << ScreenDump(screen);
  EXPECT_FALSE(ShownMoves(screen).has_value()) << "a game began";
  EXPECT_FALSE(ScreenShows(screen, kContinueText)) << "credits or help came up";
  EXPECT_EQ(host.WaitForLog("exited", 0ms), "") << "the door ended";
  caller.Send("Q");
  EXPECT_NE(host.WaitForLog(kExitedWithZero, kStateTimeout), "") << host.log();
  EXPECT_EQ(host.WaitExit(kStateTimeout), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, TerminalKeys, ::testing::Values("door32", "stdio-pipe", "stdio-pty"), ModeName);

struct LineEndCase {
  const char* name;
  const char* mode;
  std::string_view enter;  // what the client sends for Enter
};

// clang-format off
const LineEndCase kLineEnds[] = {
    {"cr_lf_on_pipes", "stdio-pipe", {"\r\n", 2}},
    {"cr_nul_on_pipes", "stdio-pipe", {"\r\0", 2}},
    {"lf_on_pipes", "stdio-pipe", {"\n", 1}},
    {"cr_lf_on_a_pty", "stdio-pty", {"\r\n", 2}},
    {"cr_nul_on_a_pty", "type0-pty", {"\r\0", 2}},
};
// clang-format on

// A board that passes the telnet stream's line ends through to a door on
// standard input: one Enter turns one help page.
class LineEnds : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(LineEnds, OneEnterTurnsOneHelpPage) {
  DoorDirectory dir;
  Host host(dir.path(), FastHost(GetParam().mode, {"--line-ends-as-sent"}));
  TcpCaller caller(host.port());
  ASSERT_TRUE(caller.WaitForText(kMenuText));
  caller.Send("H");
  ASSERT_TRUE(
      caller.WaitFor([](const VtermScreen& s) { return ScreenShows(s, kHelpPage1) && RowShows(s, 24, kContinueText); },
                     "help page 1"));
  caller.Send(GetParam().enter);
  ASSERT_TRUE(
      caller.WaitFor([](const VtermScreen& s) { return !ScreenShows(s, kHelpPage1) && RowShows(s, 24, kContinueText); },
                     "help page 2"));
  caller.WaitQuiet(500ms);
  EXPECT_FALSE(ScreenShows(caller.screen(), kHelpPage3)) << "one Enter turned two pages";
  EXPECT_FALSE(ScreenShows(caller.screen(), kMenuText));
  caller.Send(GetParam().enter);
  ASSERT_TRUE(caller.WaitForText(kHelpPage3));
  caller.Send(GetParam().enter);
  ASSERT_TRUE(caller.WaitFor([](const VtermScreen& s) { return RowShows(s, 23, kMenuText); }, "the menu"));
  caller.Send("Q");
  EXPECT_NE(host.WaitForLog(kExitedWithZero, kStateTimeout), "") << host.log();
}

INSTANTIATE_TEST_SUITE_P(Cases, LineEnds, ::testing::ValuesIn(kLineEnds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavro::test
