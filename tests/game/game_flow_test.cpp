// The game flow from the menu to the last list: the lose screen and another
// game, the win screen and the hall of fame, and the critical-error report.

#include "game/game_flow.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>

#include "door/run/door_records.h"
#include "game/board.h"
#include "game/file_error.h"
#include "game/menu.h"
#include "game/program_entry.h"
#include "game/tile_art.h"
#include "tests/support/game_session.h"
#include "tests/support/temp_dir.h"

namespace kavro::game {
namespace {

namespace fs = std::filesystem;
using test::ConsoleRow;
using test::CountOf;

constexpr char kEnd = static_cast<char>(0xFA);
const std::string kPlayAgain = "Would You Like To Play Again Y/N? ";
const std::string kContinue = "Press 'ENTER' To Continue!";

std::string ReadBytes(const fs::path& path) { return test::FileBytes(path.string()); }

std::string Record(const std::string& name, int moves, int score, int tile) {
  return test::SlotRecord(name, " 3/7/2024 ", moves, score, tile);
}

std::uint8_t Attr(int column, int row) { return terminal::console::CellAt(column, row).attr; }

// Text centred by the door: it starts at column (80 - length) / 2.
void ExpectCentred(int row, const std::string& text, std::uint8_t attr) {
  SCOPED_TRACE("row " + std::to_string(row) + ": " + text);
  const int column = (80 - static_cast<int>(text.size())) / 2;
  EXPECT_EQ(ConsoleRow(row).substr(column - 1, text.size()), text);
  EXPECT_EQ(ConsoleRow(row).substr(0, column - 1), std::string(column - 1, ' '));
  EXPECT_EQ(Attr(column, row), attr);
}

class GameFlowTest : public test::GameTest {
 protected:
  GameFlowTest() {
    fs::create_directory(dir_ / "SCORES");
    // Decoded once, then replaced: GameMain's own InitTileArt keeps the markers.
    InitTileArt();
    test::InstallMarkerArt();
    door::DoorDropInfo.RealName = "Ann";
  }

  std::string RunGameMain(const std::string& keys) {
    caller_.Send(keys);
    caller_.EndKeys();  // a flow that read one key too many fails, not waits
    GameMain();
    return caller_.Take();
  }

  test::TempDir dir_;
  test::ScopedCwd cwd_{dir_.path()};
  test::ScriptedCaller caller_;
};

TEST_F(GameFlowTest, LoseAndPlayAgainSkipsTheMenuAndRecordsEveryGame) {
  door::DoorDropInfo.RealName = "";
  door::DoorDropInfo.Alias = "Zed";
  // Menu P; quit; yes; the scoreboard; quit; no; the scoreboard.
  const std::string stream = RunGameMain("PQy\rQn\r");

  EXPECT_EQ(door::DoorState.StatusBanner, "    KAVRO v1.01");
  EXPECT_EQ(CountOf(stream, std::string(MenuLine)), 1u) << "the menu only once";
  EXPECT_EQ(CountOf(stream, "{BF}"), 2u) << "two games";
  EXPECT_EQ(CountOf(stream, kPlayAgain), 2u);
  EXPECT_EQ(CountOf(stream, "-= KAVRO SCOREBOARD =-"), 2u);
  EXPECT_EQ(CountOf(stream, "HALL OF FAME =-"), 0u);

  // "Y" shows the scoreboard, then the new game.
  const std::size_t first_prompt = stream.find(kPlayAgain);
  const std::size_t list = stream.find("-= KAVRO SCOREBOARD =-", first_prompt);
  const std::size_t second_board = stream.find("{BF}", first_prompt);
  EXPECT_LT(list, second_board);

  // Both games quit at once: no moves, no points, the higher of the two new tiles.
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    char slot[32];
    std::snprintf(slot, sizeof slot, "SCORES/SCORE.%03d", k);
    const std::string bytes = ReadBytes(slot);
    EXPECT_TRUE(bytes == Record("Zed", 0, 0, 2) + kEnd || bytes == Record("Zed", 0, 0, 4) + kEnd) << bytes;
  }
  EXPECT_FALSE(fs::exists("SCORES/SCORE.003"));
  EXPECT_TRUE(fs::exists("SCORES.ANS"));
  EXPECT_FALSE(fs::exists("HOF.ANS"));

  // The alias reaches RealName when the first game is recorded, after the
  // first lose screen was drawn with the empty name.
  test::ReplayOnConsole(stream, kPlayAgain);
  EXPECT_EQ(ConsoleRow(15), std::string(80, ' '));
  test::ReplayOnConsole(std::string_view(stream).substr(first_prompt + 1), kPlayAgain);
  ExpectCentred(15, "Zed", 14);
  EXPECT_TRUE(stream.ends_with("\x1b[2J\x1b[1;1f")) << "the last list clears the screen";
}

TEST_F(GameFlowTest, LoseScreenShowsTheScoreAndRecordsBeforeItAsks) {
  door::DoorDropInfo.RealName = "Ann \t\x01";  // trailing blanks and controls are dropped
  // Menu, a few moves, quit, then the question is left unanswered.
  caller_.Send("Pwasdwasd\x1b[A\x1b[B\x1b[C\x1b[DQ");
  caller_.EndKeys();
  EXPECT_THROW(GameMain(), test::KeysRanOut);
  const std::string stream = caller_.Take();

  EXPECT_TRUE(fs::exists("SCORES/SCORE.001")) << "recorded before the question";
  ASSERT_NE(stream.find(kPlayAgain), std::string::npos);
  test::ReplayOnConsole(stream, kPlayAgain);
  EXPECT_NE(stream.find("\x1b[1;1f{LOSE}"), std::string::npos);
  ExpectCentred(14, "Sorry", 11);
  ExpectCentred(15, "Ann", 14);
  const std::string score_label = "Your Score For This Game: ";
  ExpectCentred(17, score_label, 10);
  const std::string score = std::to_string(Score);
  EXPECT_EQ(ConsoleRow(17).substr(26 + score_label.size(), score.size() + 1), score + " ")
      << "the number straight after the label";
  EXPECT_EQ(Attr(27 + static_cast<int>(score_label.size()), 17), 15);
  ExpectCentred(19, "You Did NOT Make It Into The Hall Of Fame.", 11);
  ExpectCentred(21, "But Your Score Will Be Added To The Scoreboard.", 11);
  ExpectCentred(24, kPlayAgain.substr(0, kPlayAgain.size() - 1), 15);

  // Only the screens trim the name; the record keeps RealName as it is.
  EXPECT_EQ(ReadBytes("SCORES/SCORE.001"), Record("Ann \t\x01", Moves, Score, HighestTile) + kEnd);
  EXPECT_GT(Moves, 0);
  EXPECT_EQ(ScoreListKind, "0");
}

TEST_F(GameFlowTest, WinScreenAddsTheLastPointsAndGoesIntoTheHallOfFame) {
  // When the first game waits for its first key, the board is set up one
  // move from 2048, as after a long game.
  bool set_up = false;
  door::DoorState.OnStatusLine = [&set_up] {
    int tiles = 0;
    for (int r = 1; r <= 4; ++r) {
      for (int c = 1; c <= 4; ++c) tiles += Board[r][c] != 0;
    }
    if (set_up || tiles != 2 || Moves != 0) return;
    Board = {};
    Board[1][1] = 1024;
    Board[1][2] = 1024;
    Board[2][1] = 512;
    Board[4][4] = 2;
    Moves = 300;
    Score = 5000;
    HighestTile = 1024;
    set_up = true;
  };
  door::DoorDropInfo.RealName = "Ann  ";
  const std::string stream = RunGameMain("Pa\r\r");
  ASSERT_TRUE(set_up);

  EXPECT_EQ(ScoreListKind, "1");
  EXPECT_EQ(Score, 5000 + 2048) << "the winning move's points are added";
  EXPECT_EQ(ReadBytes("SCORES/HOF.001"), Record("Ann", 300, 7048, 2048) + kEnd) << "the winning move is not counted";
  EXPECT_FALSE(fs::exists("SCORES/SCORE.001"));
  EXPECT_TRUE(fs::exists("HOF.ANS"));
  EXPECT_FALSE(fs::exists("SCORES.ANS"));
  EXPECT_EQ(CountOf(stream, kPlayAgain), 0u) << "no second game after a win";
  EXPECT_EQ(CountOf(stream, "-= KAVRO HALL OF FAME =-"), 1u);

  const std::size_t win = stream.find("\x1b[1;1f{WIN}");
  ASSERT_NE(win, std::string::npos);
  EXPECT_NE(stream.find("\x1b[1;37m\x1b[14;31f{F12}", win), std::string::npos);
  test::ReplayOnConsole(std::string_view(stream).substr(win), kContinue);
  ExpectCentred(12, "Ann", 14);
  ExpectCentred(20, "You Made It To Tile 2048.", 11);
  ExpectCentred(21, "You Will Now Be Inducted Into The Hall Of Fame.", 11);
  ExpectCentred(24, kContinue, 15);
  EXPECT_EQ(ConsoleRow(14).substr(30, 5), "{F12}");
}

TEST_F(GameFlowTest, RecordingWithoutScoresDirectoryRaisesAFileError) {
  fs::remove("SCORES");
  caller_.Send("PQ");
  caller_.EndKeys();
  try {
    GameMain();
    ADD_FAILURE() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(ErrorKindName(error), "FileError");
    EXPECT_EQ(std::string(error.what()), std::string("Cannot create SCORES/SCORE.001: ") + std::strerror(ENOENT));
  }
}

TEST_F(GameFlowTest, CriticalErrorReportOnBothScreensThenAKey) {
  caller_.Send("x");
  caller_.EndKeys();
  ReportCriticalError("FileError", "Cannot create SCORES/SCORE.001: Permission denied");
  const std::string expected =
      "\x1b[2J\x1b[1;1f\r\nTHE FOLLOWING CRITICAL ERROR OCCURED:\r\n\r\n"
      "FileError: Cannot create SCORES/SCORE.001: Permission denied\r\n\r\n"
      "Press Any Key To Quit";
  EXPECT_EQ(caller_.Take(), expected);
  const auto row_starts = [](int row, const std::string& text) {
    EXPECT_EQ(ConsoleRow(row).substr(0, text.size()), text) << "row " << row;
  };
  row_starts(2, "THE FOLLOWING CRITICAL ERROR OCCURED:");
  row_starts(4, "FileError: Cannot create SCORES/SCORE.001: Permission denied");
  row_starts(6, "Press Any Key To Quit");
  EXPECT_EQ(door::DoorState.LastKey, 'x') << "the key was read";
}

TEST(ErrorKinds, ShortStableNames) {
  EXPECT_EQ(ErrorKindName(FileError("Cannot open", "SCORES/HOF.001", EACCES)), "FileError");
  EXPECT_EQ(ErrorKindName(std::bad_alloc()), "OutOfMemory");
  EXPECT_EQ(ErrorKindName(std::runtime_error("x")), "Error");
  const FileError error("Cannot read", "SCORES/HOF.002", EIO);
  EXPECT_EQ(std::string(error.what()), "Cannot read SCORES/HOF.002: " + std::string(std::strerror(EIO)));
  EXPECT_EQ(error.path(), "SCORES/HOF.002");
}

}  // namespace
}  // namespace kavro::game
