#include "game/menu.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/dialogs/display_file.h"
#include "door/input/keys.h"
#include "door/output/output.h"
#include "door/terminal/ascii_case.h"
#include "game/continue_prompt.h"
#include "game/file_lookup.h"
#include "game/random.h"
#include "game/scores.h"
#include "game/spawn_frames.h"
#include "game/tile_art.h"

namespace kavro::game {
namespace {

// Grows a tile at (column, row) and gives it its face.
void AnimateTile(std::uint8_t column, std::uint8_t row, int face) {
  PlaySpawnFrames(column, row);
  door::DoorGotoXY(column, row);
  door::DoorWrite(TileArt.TileFaces[face]);
}

void DrawMenuScreen() {
  door::DoorClrScr();
  door::DoorWrite(TileArt.TitleScreens[1 + Random(5)]);
  door::DoorGotoXY(19, 23);
  door::DoorWrite(MenuLine);
  // Both tiles end on one face.
  const int face = 1 + Random(12);
  AnimateTile(22, 16, face);
  AnimateTile(42, 16, face);
}

std::uint8_t ShowHelp() {
  door::DoorWrite(TileArt.HelpPages[1]);
  ContinuePrompt();
  door::DoorClrScr();
  door::DoorWrite(TileArt.HelpPages[2]);
  ContinuePrompt();
  door::DoorClrScr();
  door::DoorWrite(TileArt.HelpPages[3]);
  return ContinuePrompt();
}

std::uint8_t ShowBulletins() {
  // By the names the door writes them under, so a stale copy in another
  // letter case is only shown when the door's own is missing.
  door::DoorDisplayFile(FindFileNoCase(std::string(Scoreboard.bulletin)));
  ContinuePrompt();
  door::DoorClrScr();
  door::DoorDisplayFile(FindFileNoCase(std::string(HallOfFame.bulletin)));
  return ContinuePrompt();
}

}  // namespace

void MainMenu() {
  // A page's prompt key is kept as read: only an upper-case "P" there plays.
  std::uint8_t key = 0;
  while (key != 'P') {
    DrawMenuScreen();
    key = terminal::AsciiUpper(door::DoorReadKey());
    door::DoorClrScr();
    switch (key) {
      case 'C':
        door::DoorWrite(TileArt.CreditsScreen);
        key = ContinuePrompt();
        break;
      case 'H': key = ShowHelp(); break;
      case 'S': key = ShowBulletins(); break;
      case 'Q':
        // Through the kit's exit path, which closes the caller's connection.
        std::exit(0);
      default: break;
    }
  }
}

}  // namespace kavro::game
