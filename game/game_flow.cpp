/*
 * Runs a visit from menu to final list. Each game leaves its result in the shared counters;
 * HighestTile then picks the end screen, which sets ScoreListKind before RecordGameResult, because
 * that setting selects the list stored to. ShowScoreList later reads the same setting, so a win is
 * followed by the hall of fame and a loss by the scoreboard.
 */
#include "game/game_flow.h"

#include <cstdint>
#include <string_view>

#include "door/input/keys.h"
#include "door/output/output.h"
#include "door/run/door_records.h"
#include "door/terminal/ascii_case.h"
#include "game/board.h"
#include "game/continue_prompt.h"
#include "game/menu.h"
#include "game/play_loop.h"
#include "game/scores.h"
#include "game/tile_art.h"

namespace kavro::game {
namespace {

void CentredLine(std::uint8_t row, std::string_view colour, std::string_view text) {
  door::DoorGotoXY(1, row);
  door::DoorWrite(colour);
  door::DoorWriteCentered(text);
}

void WinScreen() {
  ScoreListKind = "1";
  door::DoorGotoXY(1, 1);
  door::DoorWrite(TileArt.WinScreen);
  CentredLine(12, "\x1b[1;33m", CallerName());
  door::DoorWrite("\x1b[1;37m");
  door::DoorGotoXY(31, 14);
  door::DoorWrite(TileArt.TileFaces[FaceIndex(kWinningTile)]);
  CentredLine(20, "\x1b[1;36m", "You Made It To Tile 2048.");
  CentredLine(21, "\x1b[1;36m", "You Will Now Be Inducted Into The Hall Of Fame.");
  // Stored before the key wait, so a caller who hangs up at the prompt is already recorded.
  RecordGameResult();
  ContinuePrompt("\x1b[1;37m");
}

// True when the caller wants another game.
bool LoseScreen() {
  ScoreListKind = "0";
  door::DoorGotoXY(1, 1);
  door::DoorWrite(TileArt.LoseScreen);
  CentredLine(14, "\x1b[1;36m", "Sorry");
  CentredLine(15, "\x1b[1;33m", CallerName());
  CentredLine(17, "\x1b[1;32m", "Your Score For This Game: ");
  door::DoorWrite("\x1b[1;37m");
  door::DoorWrite(std::to_string(Score));
  CentredLine(19, "\x1b[1;36m", "You Did NOT Make It Into The Hall Of Fame.");
  CentredLine(21, "\x1b[1;36m", "But Your Score Will Be Added To The Scoreboard.");
  RecordGameResult();
  CentredLine(24, "\x1b[1;37m", "Would You Like To Play Again Y/N? ");
  // Any key but Y, in either case, declines.
  return terminal::AsciiUpper(door::DoorReadKey()) == 'Y';
}

}  // namespace

std::string CallerName() {
  // Trims a copy, leaving RealName as it was. The unsigned cast keeps bytes from 128 up from
  // comparing as negative and being trimmed; a name of blanks becomes empty.
  std::string name = door::DoorDropInfo.RealName;
  while (!name.empty() && static_cast<unsigned char>(name.back()) < 33) name.pop_back();
  return name;
}

void GameMain() {
  door::DoorState.StatusBanner = std::string(kStatusBanner);
  if (!door::DoorLocal()) NoteUnwritableScores();
  InitTileArt();
  MainMenu();
  for (;;) {
    HighestTile = 0;
    ScoreListKind = "0";
    NewGame();
    PlayLoop();
    // The winning move's points: no status refresh has added them yet.
    if (MovePoints > 0) Score += MovePoints;
    // Score must be final by here: both end screens record it.
    door::DoorClrScr();
    if (HighestTile >= kWinningTile) {
      WinScreen();
      break;
    }
    if (!LoseScreen()) break;
    ShowScoreList();
  }
  door::DoorClrScr();
  ShowScoreList();
}

}  // namespace kavro::game
