// The real kavro program from the outside: run locally on a real pty, and
// remotely on an inherited socket named in a DOOR32.SYS. A visit plays a game
// with the arrow keys, quits, declines another and sees the scoreboard; the
// slot file and the bulletin it leaves are checked byte for byte against the
// game as the screen showed it. Then the menu's information screens and its
// quit, and the critical-error report when SCORES is missing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "door/screen/local_ansi.h"
#include "door/terminal/console.h"
#include "game/menu.h"
#include "game/tile_art.h"
#include "tests/support/door_host_harness.h"
#include "tests/support/game_session.h"
#include "tests/support/shown_board.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;
namespace console = terminal::console;

constexpr char kEnd = static_cast<char>(0xFA);

// The sysop's terminal: the pty master of a door started with -L.
class PtyScreen : public FdFeed {
 public:
  explicit PtyScreen(DoorProcess& door) : FdFeed(door.output_fd(), StreamCharset::kUtf8), door_(door) {}
  void Send(std::string_view keys) { door_.SendToStdin(keys); }

 private:
  DoorProcess& door_;
};

std::string TodayField() {
  const time_t now = ::time(nullptr);
  tm local{};
  ::localtime_r(&now, &local);
  return " " + std::to_string(local.tm_mon + 1) + "/" + std::to_string(local.tm_mday) + "/" +
         std::to_string(local.tm_year + 1900) + " ";
}

struct PlayedGame {
  int moves = 0;
  int score = 0;
  int highest = 0;
};

// From the menu: play, move with each arrow key once (the four in turn
// always move something), and read the game off the screen.
template <typename Caller>
PlayedGame PlayWithArrows(Caller& caller) {
  PlayedGame game;
  caller.Send("P");
  if (!caller.WaitFor([](const VtermScreen& s) { return ShownMoves(s) == 0; }, "a new game")) return game;
  caller.WaitQuiet(400ms);  // the two first tiles grow in
  int moves = 0;
  for (std::string_view arrow : {kLeft, kUp, kRight, kDown}) {
    caller.Send(arrow);
    // A move that changes nothing shows nothing: give up on it after a while.
    caller.WaitUntil([moves](const VtermScreen& s) { return ShownMoves(s).value_or(0) > moves; }, 2000ms);
    caller.WaitQuiet(300ms);  // the new tile's animation
    moves = ShownMoves(caller.screen()).value_or(moves);
  }
  caller.WaitQuiet(1000ms);  // nothing still growing when the board is read
  const VtermScreen& screen = caller.screen();
  game.moves = ShownMoves(screen).value_or(-1);
  game.score = NumberAfter(screen.RowText(24), "Score: ").value_or(-1);
  int tiles = 0;
  for (const auto& row : ShownBoard(screen)) {
    for (int value : row) {
      game.highest = std::max(game.highest, value);
      tiles += value != 0;
    }
  }
  EXPECT_GE(game.moves, 1) << ScreenDump(screen);
  EXPECT_GE(tiles, 2) << "the board could not be read:\n" << ScreenDump(screen);
  return game;
}

// The rest of a visit: quit the game, decline another, see the scoreboard.
// The slot file and the screens must agree with the game played.
template <typename Caller>
void QuitDeclineAndSeeTheScoreboard(Caller& caller, const PlayedGame& game, const std::string& name,
                                    const fs::path& dir) {
  caller.Send("Q");
  ASSERT_TRUE(caller.WaitForText(kPlayAgainText));
  EXPECT_TRUE(RowShows(caller.screen(), 17, "Your Score For This Game: " + std::to_string(game.score)))
      << ScreenDump(caller.screen());
  EXPECT_TRUE(RowShows(caller.screen(), 15, name));

  const std::string record = SlotRecord(name, TodayField(), game.moves, game.score, game.highest);
  EXPECT_EQ(FileBytes((dir / "SCORES" / "SCORE.001").string()), record + kEnd);
  EXPECT_FALSE(fs::exists(dir / "SCORES" / "SCORE.002"));

  caller.Send("N");
  ASSERT_TRUE(caller.WaitFor(
      [](const VtermScreen& s) { return ScreenShows(s, kScoreboardTitle) && ScreenShows(s, kContinueText); },
      "the scoreboard"));
  EXPECT_TRUE(RowShows(caller.screen(), 9, " 1. " + record)) << ScreenDump(caller.screen());
  EXPECT_TRUE(RowShows(caller.screen(), 10, " 2. <- Nobody Yet ->"));
  caller.Send("\r");
}

class GameEndToEnd : public ::testing::Test {
 protected:
  // A DOOR32.SYS for a telnet caller on descriptor fd.
  std::string WriteDoor32(int fd) {
    return dir_.WriteDoor32Sys({.handle = fd, .user_record = 7, .real_name = "Remote Caller", .alias = "rc"});
  }

  std::unique_ptr<DoorProcess> StartRemote(SocketPair& pair) {
    DoorLaunch launch;
    launch.program = KAVRO_BINARY;
    launch.args = {"-D" + WriteDoor32(pair.door)};
    launch.inherit = {pair.door};
    launch.cwd = dir_.path().string();
    auto door = std::make_unique<DoorProcess>(launch);
    pair.CloseDoorEnd();  // the door holds its own
    return door;
  }

  DoorDirectory dir_;
};

TEST_F(GameEndToEnd, LocalRunOnAPtyPlaysAGameAndLeavesItsScore) {
  DoorLaunch launch;
  launch.program = KAVRO_BINARY;
  launch.args = {"-L"};
  launch.link = CallerLink::kPty;
  launch.env = {{"KAVRO_CHARSET", "utf8"}, {"TERM", "xterm"}};
  launch.cwd = dir_.path().string();
  DoorProcess door(launch);
  PtyScreen sysop(door);

  ASSERT_TRUE(sysop.WaitForText("Name or handle"));
  sysop.Send("\x19Sysop Sam\r");  // Ctrl-Y clears the offered "SYSOP" first
  ASSERT_TRUE(sysop.WaitForText(kMenuText));
  const PlayedGame game = PlayWithArrows(sysop);
  QuitDeclineAndSeeTheScoreboard(sysop, game, "Sysop Sam", dir_.path());
  EXPECT_EQ(door.WaitExit(kStateTimeout), 0);
  const std::string record = SlotRecord("Sysop Sam", TodayField(), game.moves, game.score, game.highest);
  EXPECT_EQ(FileBytes((dir_ / "SCORES.ANS").string()), BulletinBytes(false, {record}));
  EXPECT_FALSE(fs::exists(dir_ / "HOF.ANS"));
}

TEST_F(GameEndToEnd, RemoteRunOnAnInheritedSocketPlaysAGameAndLeavesItsScore) {
  SocketPair pair;
  auto door = StartRemote(pair);
  SocketCaller caller(pair.caller);

  ASSERT_TRUE(caller.WaitForText(kMenuText));
  // The caller got the art as it is, byte for byte.
  game::InitTileArt();
  bool title_sent = false;
  for (int t = 1; t <= 5; ++t) title_sent |= caller.data().find(game::TileArt.TitleScreens[t]) != std::string::npos;
  EXPECT_TRUE(title_sent);
  EXPECT_NE(caller.data().find("\x1b[23;19f" + std::string(game::MenuLine)), std::string::npos);

  const PlayedGame game = PlayWithArrows(caller);
  EXPECT_NE(caller.data().find(game::TileArt.BoardFrame), std::string::npos);
  QuitDeclineAndSeeTheScoreboard(caller, game, "Remote Caller", dir_.path());
  EXPECT_EQ(door->WaitExit(kStateTimeout), 0);
  const std::string record = SlotRecord("Remote Caller", TodayField(), game.moves, game.score, game.highest);
  EXPECT_EQ(FileBytes((dir_ / "SCORES.ANS").string()), BulletinBytes(false, {record}));
}

TEST_F(GameEndToEnd, MenuInformationScreensThenQuit) {
  std::ofstream(dir_ / "SCORES.ANS", std::ios::binary) << "\x1b[1;35mBOARD BULLETIN\r\n";
  std::ofstream(dir_ / "HOF.ANS", std::ios::binary) << "\x1b[1;36mFAME BULLETIN\r\n";
  SocketPair pair;
  auto door = StartRemote(pair);
  SocketCaller caller(pair.caller);
  game::InitTileArt();
  const auto back_at_menu = [&caller] {
    return caller.WaitFor([](const VtermScreen& s) { return RowShows(s, 23, kMenuText); }, "the menu");
  };
  ASSERT_TRUE(back_at_menu());

  caller.Send("c");
  ASSERT_TRUE(caller.WaitForText(kContinueText));
  EXPECT_NE(caller.data().find(game::TileArt.CreditsScreen), std::string::npos);
  EXPECT_TRUE(ScreenShows(caller.screen(), "The KAVRO team")) << ScreenDump(caller.screen());
  caller.Send("x");
  ASSERT_TRUE(back_at_menu());

  // The prompt follows the page in a later write: wait for both.
  const auto page_with_prompt = [&caller](std::string_view text) {
    return caller.WaitFor(
        [text](const VtermScreen& s) { return ScreenShows(s, text) && RowShows(s, 24, kContinueText); }, text);
  };
  caller.Send("h");
  ASSERT_TRUE(page_with_prompt("is played on a 4x4 grid"));
  caller.Send("P");  // the help goes on whatever answers its first pages
  ASSERT_TRUE(caller.WaitUntil(
      [](const VtermScreen& s) { return !ScreenShows(s, "is played on a 4x4 grid") && ScreenShows(s, kContinueText); },
      kStateTimeout));
  caller.Send("x");
  ASSERT_TRUE(caller.WaitForText("Tips:"));
  for (int page = 1; page <= 3; ++page) {
    EXPECT_NE(caller.data().find(game::TileArt.HelpPages[page]), std::string::npos) << "page " << page;
  }
  caller.Send("x");
  ASSERT_TRUE(back_at_menu());

  caller.Send("s");
  ASSERT_TRUE(page_with_prompt("BOARD BULLETIN"));
  caller.Send("x");
  ASSERT_TRUE(caller.WaitForText("FAME BULLETIN"));
  EXPECT_FALSE(ScreenShows(caller.screen(), "BOARD BULLETIN")) << "each on its own screen";
  caller.Send("x");
  ASSERT_TRUE(back_at_menu());

  caller.Send("Q");
  EXPECT_EQ(door->WaitExit(kStateTimeout), 0);
  EXPECT_FALSE(fs::exists(dir_ / "SCORES" / "SCORE.001"));
}

TEST_F(GameEndToEnd, MissingScoresDirectoryIsReportedAndTheDoorEndsWithZero) {
  fs::remove(dir_ / "SCORES");
  SocketPair pair;
  auto door = StartRemote(pair);
  SocketCaller caller(pair.caller);
  ASSERT_TRUE(caller.WaitForText(kMenuText));
  caller.Send("P");
  ASSERT_TRUE(caller.WaitFor([](const VtermScreen& s) { return ShownMoves(s) == 0; }, "a new game"));
  caller.Send("Q");
  ASSERT_TRUE(caller.WaitForText("Press Any Key To Quit"));
  const VtermScreen& screen = caller.screen();
  EXPECT_TRUE(RowShows(screen, 2, "THE FOLLOWING CRITICAL ERROR OCCURED:")) << ScreenDump(screen);
  EXPECT_TRUE(RowShows(screen, 4, "FileError: Cannot create SCORES/SCORE.001: No such file or directory"))
      << ScreenDump(screen);
  EXPECT_TRUE(RowShows(screen, 6, "Press Any Key To Quit"));
  caller.Send("x");
  EXPECT_EQ(door->WaitExit(kStateTimeout), 0);
  EXPECT_FALSE(fs::exists(dir_ / "SCORES"));
}

}  // namespace
}  // namespace kavro::test
