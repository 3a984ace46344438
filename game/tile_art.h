#pragma once
// The game's ANSI art, kept as Base64 texts in game/art/ and decoded once.

#include <array>
#include <string>

namespace kavro::game {

struct TTileArt {
  std::string BoardFrame;
  std::array<std::string, 12> SpawnFrames;  // [1..11]; [0] unused
  std::array<std::string, 13> TileFaces;    // [0] empty cell, [1..12] values
  std::array<std::string, 6> TitleScreens;  // [1..5]; [0] unused
  std::string WinScreen;
  std::string LoseScreen;
  std::string CreditsScreen;
  std::array<std::string, 4> HelpPages;  // [1..3]; [0] unused
};

extern TTileArt TileArt;

// Decodes every piece into TileArt; idempotent.
void InitTileArt();

}  // namespace kavro::game
