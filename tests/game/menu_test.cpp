// The main menu: its screen and animations, its keys, the information
// screens and their continue prompts, and the bulletins found whatever the
// case of their names.

#include "game/menu.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/file_lookup.h"
#include "tests/support/game_session.h"
#include "tests/support/temp_dir.h"

namespace kavro::game {
namespace {

namespace fs = std::filesystem;
using test::CountOf;
using test::DrawnPiece;

const std::string kPrompt = "\x1b[24;1f\x1b[37m\x1b[255D\x1b[26CPress 'ENTER' To Continue!";

// Keys at the menu, and how many passes of the menu they make.
struct PassesCase {
  const char* name;
  std::string keys;
  std::size_t passes;
};

class MenuTest : public test::GameTest {
 protected:
  MenuTest() { test::InstallMarkerArt(); }

  // Runs the menu on these keys and returns what the caller was sent.
  std::string Menu(const std::string& keys) {
    caller_.Send(keys);
    caller_.EndKeys();
    MainMenu();
    return caller_.Take();
  }
  // The same with the keys left open: the menu has to return on its play
  // key, as reading past it throws KeysRanOut.
  std::string MenuToPlay(const std::string& keys) {
    caller_.Take();
    caller_.Send(keys);
    MainMenu();
    return caller_.Take();
  }
  static std::size_t Passes(const std::string& stream) { return CountOf(stream, "{T"); }

  test::TempDir dir_;
  test::ScopedCwd cwd_{dir_.path()};
  test::ScriptedCaller caller_;
};

TEST_F(MenuTest, APassShowsTitleMenuLineAndTwoGrowingTilesBeforeTheKey) {
  const platform::Millis start = clock_->Now();
  const std::string stream = Menu("P");
  EXPECT_GE(clock_->Now() - start, 22 * 80) << "both animations before the key";

  ASSERT_TRUE(stream.starts_with("\x1b[2J"));
  EXPECT_NE(stream.find("\x1b[23;19f" + std::string(MenuLine)), std::string::npos);
  const std::vector<DrawnPiece> drawn = test::DrawnPieces(stream);
  ASSERT_EQ(drawn.size(), 1u + 12 + 12);
  EXPECT_TRUE(drawn[0].piece.starts_with("T"));
  EXPECT_EQ(drawn[0].at, (ScreenPos{1, 1}));
  for (int i = 1; i <= 11; ++i) {
    EXPECT_EQ(drawn[i], (DrawnPiece{{22, 16}, "S" + std::to_string(i)}));
    EXPECT_EQ(drawn[12 + i], (DrawnPiece{{42, 16}, "S" + std::to_string(i)}));
  }
  EXPECT_EQ(drawn[12].at, (ScreenPos{22, 16}));
  EXPECT_EQ(drawn[24], (DrawnPiece{{42, 16}, drawn[12].piece})) << "the same face on both";
  const int face = std::stoi(drawn[12].piece.substr(1));
  EXPECT_GE(face, 1);
  EXPECT_LE(face, 12);
  EXPECT_TRUE(stream.ends_with("\x1b[2J\x1b[1;1f")) << "the screen is cleared after the key";
}

TEST_F(MenuTest, PlayKeysReturnAndOtherKeysDrawTheMenuAgain) {
  // clang-format off
  const PassesCase cases[] = {
      {"P", "P", 1},
      {"p", "p", 1},
      {"down arrow counts by its code P", "\x1b[B", 1},
      {"unknown keys", "Z\r5P", 4},
      {"left arrow (K) is unknown here", "\x1b[DP", 2},
  };
  // clang-format on
  for (const PassesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stream = MenuToPlay(c.keys);
    EXPECT_EQ(Passes(stream), c.passes);
    EXPECT_EQ(CountOf(stream, "{S11}"), 2 * c.passes) << "both animations on every pass";
  }
}

TEST_F(MenuTest, TitlesAndFacesArePickedAnewOnEveryPass) {
  constexpr int kPasses = 600;
  const std::string stream = Menu(std::string(kPasses - 1, 'z') + "P");
  std::map<std::string, int> titles;
  std::map<std::string, int> faces;
  const std::vector<DrawnPiece> drawn = test::DrawnPieces(stream);
  ASSERT_EQ(drawn.size(), static_cast<std::size_t>(kPasses) * 25);
  for (int pass = 0; pass < kPasses; ++pass) {
    const DrawnPiece* p = &drawn[static_cast<std::size_t>(pass) * 25];
    ++titles[p[0].piece];
    ++faces[p[12].piece];
    ASSERT_EQ(p[24].piece, p[12].piece) << "pass " << pass;
  }
  EXPECT_EQ(titles.size(), 5u);
  for (const auto& [title, n] : titles) EXPECT_NEAR(n, kPasses / 5, 45) << title;
  // Faces 1 to 12 equally likely: a "2" two times in twelve.
  EXPECT_EQ(faces.size(), 12u);
  for (const auto& [face, n] : faces) EXPECT_NEAR(n, kPasses / 12, 30) << face;
}

TEST_F(MenuTest, CreditsThenTheContinueKeyDecides) {
  // clang-format off
  const PassesCase cases[] = {
      {"P plays at once", "cP", 1},
      {"lower-case p goes back to the menu", "CpP", 2},
      {"ENTER goes back", "C\rP", 2},
      {"any other key goes back", "CqP", 2},
  };
  // clang-format on
  for (const PassesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stream = MenuToPlay(c.keys);
    EXPECT_EQ(Passes(stream), c.passes);
    const std::size_t credits = stream.find("\x1b[2J\x1b[1;1f{CR}");
    ASSERT_NE(credits, std::string::npos) << "the credits on a cleared screen";
    EXPECT_EQ(stream.find(kPrompt, credits), credits + 10 + 4) << "and the prompt straight after";
  }
}

TEST_F(MenuTest, HelpShowsAllThreePagesWhateverAnswersTheFirstTwo) {
  const std::string stream = Menu("hPP\rP");
  EXPECT_EQ(Passes(stream), 2u);
  const std::size_t page1 = stream.find("\x1b[2J\x1b[1;1f{H1}" + kPrompt);
  const std::size_t page2 = stream.find("\x1b[2J\x1b[1;1f{H2}" + kPrompt);
  const std::size_t page3 = stream.find("\x1b[2J\x1b[1;1f{H3}" + kPrompt);
  ASSERT_NE(page1, std::string::npos);
  ASSERT_NE(page2, std::string::npos);
  ASSERT_NE(page3, std::string::npos);
  EXPECT_LT(page1, page2);
  EXPECT_LT(page2, page3);
}

// The up arrow counts by its code, H; "P" at the help's last prompt plays.
TEST_F(MenuTest, UpArrowOpensTheHelp) {
  const std::string stream = Menu("\x1b[AxyP");
  EXPECT_EQ(Passes(stream), 1u);
  EXPECT_EQ(test::PieceNames(stream).back(), "H3");
}

TEST_F(MenuTest, ScoresShowBothBulletinsScoreboardFirstByTheirUpperCaseNames) {
  std::ofstream("SCORES.ANS", std::ios::binary) << "board line 1\r\nboard line 2\r\n";
  std::ofstream("HOF.ANS", std::ios::binary) << "fame line\r\n";
  const std::string stream = Menu("sxP");
  EXPECT_EQ(Passes(stream), 1u);
  const std::size_t board = stream.find("\x1b[2J\x1b[1;1fboard line 1\r\nboard line 2");
  ASSERT_NE(board, std::string::npos);
  const std::size_t fame = stream.find("\x1b[2J\x1b[1;1ffame line");
  ASSERT_NE(fame, std::string::npos);
  EXPECT_LT(board, fame);
  EXPECT_NE(stream.find(kPrompt, board), std::string::npos);
  EXPECT_LT(stream.find(kPrompt, board), fame);
  EXPECT_NE(stream.find(kPrompt, fame), std::string::npos);
}

TEST_F(MenuTest, TheDoorsOwnBulletinsWinOverStaleOnesInAnotherCase) {
  std::ofstream("scores.ans", std::ios::binary) << "stale board\r\n";
  std::ofstream("SCORES.ANS", std::ios::binary) << "fresh board\r\n";
  std::ofstream("hof.ans", std::ios::binary) << "stale fame\r\n";
  std::ofstream("HOF.ANS", std::ios::binary) << "fresh fame\r\n";
  const std::string stream = Menu("sxP");
  EXPECT_NE(stream.find("fresh board"), std::string::npos);
  EXPECT_NE(stream.find("fresh fame"), std::string::npos);
  EXPECT_EQ(stream.find("stale"), std::string::npos);
}

// A bulletin of any size (here 8 GiB, sparse) is shown as far as the cap,
// and the menu goes on.
TEST_F(MenuTest, AHugeBulletinIsShownOnlyAsFarAsTheCap) {
  std::ofstream("SCORES.ANS", std::ios::binary) << "board\r\n";
  ASSERT_EQ(truncate("SCORES.ANS", std::int64_t{8} << 30), 0);
  std::ofstream("HOF.ANS", std::ios::binary) << "fame line\r\n";
  const std::string stream = Menu("sxP");
  EXPECT_EQ(Passes(stream), 1u);
  EXPECT_NE(stream.find("fame line"), std::string::npos);
  EXPECT_LT(stream.size(), std::size_t{4} << 20);
}

TEST_F(MenuTest, MissingBulletinsAreReportedAndTheMenuGoesOn) {
  // A key for each report, one for each prompt, then the menu again.
  const std::string stream = Menu("S1x2yP");
  EXPECT_EQ(Passes(stream), 2u);
  EXPECT_EQ(CountOf(stream, "Error reading"), 2u);
  EXPECT_EQ(CountOf(stream, kPrompt), 2u);
}

TEST_F(MenuTest, QEndsTheProgramWithExitCodeZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the harness has a reader thread
  caller_.Send("q");
  caller_.EndKeys();  // a menu that read on would fail, not wait
  EXPECT_EXIT(MainMenu(), ::testing::ExitedWithCode(0), "");
}

TEST(FileLookup, BulletinNamesMatchIgnoringCase) {
  test::TempDir dir;
  test::ScopedCwd cwd(dir.path());
  EXPECT_EQ(FindFileNoCase("hof.ans"), "hof.ans") << "nothing there: the name as asked";
  std::ofstream("Hof.Ans") << "x";
  std::ofstream("SCORES.ANS") << "x";
  EXPECT_EQ(FindFileNoCase("hof.ans"), "Hof.Ans");
  EXPECT_EQ(FindFileNoCase("scores.ans"), "SCORES.ANS");
  EXPECT_EQ(FindFileNoCase("scores.an"), "scores.an");
  std::ofstream("scores.ans") << "x";
  EXPECT_EQ(FindFileNoCase("scores.ans"), "scores.ans") << "the exact name first";
}

}  // namespace
}  // namespace kavro::game
