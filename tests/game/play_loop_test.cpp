// The play loop: keys from both keyboards become moves through the plain and
// the extended key table; Q ends the game; the 2048 move ends it at once.

#include "game/play_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/run/door_records.h"
#include "game/board.h"
#include "tests/support/game_session.h"

namespace kavro::game {
namespace {

enum class From { kRemote, kLocal };

struct KeyCase {
  const char* name;
  From from;
  std::string bytes;
  int r, c;  // where the 8 ends up
};

class PlayLoopTest : public test::GameTest {
 protected:
  PlayLoopTest() { test::InstallMarkerArt(); }

  // An 8 alone in cell (2, 2), so that each move sends it somewhere else
  // and the new tile (2 or 4) cannot be taken for it.
  static void LoneEight() {
    ResetGameState();
    Board[2][2] = 8;
  }
  static int Tiles() {
    int n = 0;
    for (int r = 1; r <= 4; ++r) {
      for (int c = 1; c <= 4; ++c) n += Board[r][c] != 0;
    }
    return n;
  }

  // The case's key from its keyboard, and then the keys `then` from the same.
  void Press(const KeyCase& kc, const std::string& then = "") {
    if (kc.from == From::kLocal) {
      TypeLocally(kc.bytes);
      if (!then.empty()) TypeLocally(then);
    } else {
      caller_.Send(kc.bytes + then);
    }
  }

  test::ScriptedCaller caller_;
};

TEST_F(PlayLoopTest, KeysMoveByTheTableTheirKindSelects) {
  const std::vector<KeyCase> cases{
      // Plain keys, as typed by the caller; lower case works alike.
      {"8", From::kRemote, "8", 1, 2},
      {"I", From::kRemote, "I", 1, 2},
      {"W", From::kRemote, "W", 1, 2},
      {"i", From::kRemote, "i", 1, 2},
      {"w", From::kRemote, "w", 1, 2},
      {"2", From::kRemote, "2", 4, 2},
      {"plain K is down", From::kRemote, "K", 4, 2},
      {"k", From::kRemote, "k", 4, 2},
      {"X", From::kRemote, "X", 4, 2},
      {"x", From::kRemote, "x", 4, 2},
      {"4", From::kRemote, "4", 2, 1},
      {"J", From::kRemote, "J", 2, 1},
      {"A", From::kRemote, "A", 2, 1},
      {"a", From::kRemote, "a", 2, 1},
      {"6", From::kRemote, "6", 2, 4},
      {"L", From::kRemote, "L", 2, 4},
      {"D", From::kRemote, "D", 2, 4},
      {"d", From::kRemote, "d", 2, 4},
      // The caller's arrow keys arrive as extended H P K M.
      {"up arrow", From::kRemote, "\x1b[A", 1, 2},
      {"down arrow", From::kRemote, "\x1b[B", 4, 2},
      {"left arrow is extended K", From::kRemote, "\x1b[D", 2, 1},
      {"right arrow", From::kRemote, "\x1b[C", 2, 4},
      // The sysop's keyboard: its keys become a zero byte and a scan code.
      {"local up", From::kLocal, "\x1b[A", 1, 2},
      {"local down", From::kLocal, "\x1bOB", 4, 2},
      {"local left", From::kLocal, "\x1b[D", 2, 1},
      {"local right", From::kLocal, "\x1b[C", 2, 4},
      {"extended A (F7)", From::kLocal, "\x1b[18~", 2, 1},
      {"extended D (F10)", From::kLocal, "\x1b[21~", 2, 4},
      {"local plain 2", From::kLocal, "2", 4, 2},
      {"local plain K is down", From::kLocal, "K", 4, 2},
  };
  for (const KeyCase& kc : cases) {
    SCOPED_TRACE(kc.name);
    LoneEight();
    Press(kc, "q");
    caller_.Take();
    PlayLoop();
    EXPECT_EQ(Board[kc.r][kc.c], 8);
    EXPECT_EQ(Tiles(), 2) << "the 8 and one new tile";
    EXPECT_EQ(Moves, 1);
    // Counted, status redrawn, then a new tile grown in.
    const std::string stream = caller_.Take();
    EXPECT_NE(stream.find("Moves: "), std::string::npos);
    const std::vector<std::string> names = test::PieceNames(stream);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(test::CountOf(stream, "{S"), 11u);
    EXPECT_LT(stream.find("Moves: "), stream.find("{S1}"));
  }
}

// F11 and F12 (scan codes of W and X) come from no terminal key the kit
// decodes, so their rows of the extended table are checked directly.
TEST(KeyTables, ExtendedWAndXAndTheirNeighbours) {
  EXPECT_EQ(KeyDirection('W', true), Direction::Up);
  EXPECT_EQ(KeyDirection('X', true), Direction::Down);
  EXPECT_EQ(KeyDirection('I', true), std::nullopt);
  EXPECT_EQ(KeyDirection('H', false), std::nullopt);
  EXPECT_EQ(KeyDirection('Q', false), std::nullopt);
  EXPECT_EQ(KeyDirection('Q', true), std::nullopt);
}

TEST_F(PlayLoopTest, KeysOutsideTheirTableMoveNothing) {
  const std::vector<KeyCase> cases{
      {"plain H", From::kRemote, "H", 0, 0},
      {"plain P", From::kRemote, "P", 0, 0},
      {"plain M", From::kRemote, "M", 0, 0},
      {"5", From::kRemote, "5", 0, 0},
      {"space", From::kRemote, " ", 0, 0},
      {"ENTER", From::kRemote, "\r", 0, 0},
      {"extended I (PgUp)", From::kLocal, "\x1b[5~", 0, 0},
      {"extended G (Home)", From::kLocal, "\x1b[H", 0, 0},
      {"extended O (End)", From::kLocal, "\x1b[F", 0, 0},
      {"extended S (Del)", From::kLocal, "\x1b[3~", 0, 0},
  };
  for (const KeyCase& kc : cases) {
    SCOPED_TRACE(kc.name);
    LoneEight();
    Press(kc, "Q");
    caller_.Take();
    PlayLoop();
    EXPECT_EQ(Board[2][2], 8);
    EXPECT_EQ(Tiles(), 1);
    EXPECT_EQ(Moves, 0);
    EXPECT_EQ(caller_.Take(), "") << "nothing redrawn";
  }
}

TEST_F(PlayLoopTest, AMoveThatChangesNothingIsNotCountedAndSpawnsNothing) {
  // Full, and no two equal neighbours: every move is a no-op.
  for (int r = 1; r <= 4; ++r) {
    for (int c = 1; c <= 4; ++c) Board[r][c] = (r + c) % 2 == 0 ? 2 : 4;
  }
  const TBoard before = Board;
  caller_.Send("wasd\x1b[A\x1b[B\x1b[C\x1b[DQ");
  caller_.Take();
  PlayLoop();
  EXPECT_EQ(Board, before);
  EXPECT_EQ(Moves, 0);
  EXPECT_EQ(MovePoints, 0);
  EXPECT_EQ(caller_.Take(), "");
}

TEST_F(PlayLoopTest, QEndsTheGameWhicheverTableAppliesAndNeverMoves) {
  const std::vector<KeyCase> cases{
      {"Q", From::kRemote, "Q", 0, 0},
      {"q", From::kRemote, "q", 0, 0},
      {"extended Q (PgDn)", From::kLocal, "\x1b[6~", 0, 0},
  };
  for (const KeyCase& kc : cases) {
    SCOPED_TRACE(kc.name);
    LoneEight();
    Press(kc);  // only this one key: reading another would find the keys ended
    EXPECT_NO_THROW(PlayLoop());
    EXPECT_EQ(Board[2][2], 8);
    EXPECT_EQ(Tiles(), 1);
    EXPECT_EQ(Moves, 0);
  }
}

TEST_F(PlayLoopTest, MovesCountAndScoreUntilQ) {
  Board[1][1] = 4;
  Board[1][2] = 4;
  Board[3][3] = 16;
  caller_.Send("a");  // 4 + 4: 8 points
  caller_.Send("Q");
  PlayLoop();
  EXPECT_EQ(Moves, 1);
  EXPECT_EQ(Score, 8);
  EXPECT_EQ(MovePoints, 0) << "folded into Score by the status row";
  EXPECT_EQ(Board[1][1], 8);
  EXPECT_EQ(Tiles(), 3);
  EXPECT_EQ(test::ConsoleRow(24).substr(64, 8), "Score: 8");
}

TEST_F(PlayLoopTest, The2048MoveEndsTheGameUncountedWithItsPointsPending) {
  Board[4][3] = 1024;
  Board[4][4] = 1024;
  Board[1][1] = 2;
  Moves = 41;
  Score = 9000;
  // One key and no more: the loop must leave without reading another.
  caller_.Send("\x1b[C");
  caller_.EndKeys();
  caller_.Take();

  EXPECT_NO_THROW(PlayLoop());

  EXPECT_EQ(HighestTile, 2048);
  EXPECT_EQ(Board[4][4], 2048);
  EXPECT_EQ(Moves, 41) << "the winning move is not counted";
  EXPECT_EQ(MovePoints, 2048) << "still pending";
  EXPECT_EQ(Score, 9000);
  EXPECT_EQ(Tiles(), 2) << "no new tile after it";
  const std::string stream = caller_.Take();
  EXPECT_EQ(stream.find("Moves: "), std::string::npos) << "no status refresh";
  EXPECT_EQ(test::CountOf(stream, "{S"), 0u) << "no animation";
}

}  // namespace
}  // namespace kavro::game
