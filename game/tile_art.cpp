/*
 * Turns the Base64 art texts linked into the program into the strings of the shared TileArt.
 * InitTileArt must run before TileArt is read, since its strings are empty until then. It decodes
 * the single screens directly and hands each numbered series to DecodeInto, which fills an array
 * from a given index. A flag makes later calls return at once.
 */
#include "game/tile_art.h"

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "door/screen/text_codes.h"

// The Base64 texts, generated at build time from game/art/*.b64.
namespace kavro::game::art {
// Without extern a const at namespace scope would be a definition private to this file, not a
// reference to the generated text.
extern const std::string_view BoardFrame;
extern const std::string_view SpawnFrame01, SpawnFrame02, SpawnFrame03, SpawnFrame04, SpawnFrame05, SpawnFrame06,
    SpawnFrame07, SpawnFrame08, SpawnFrame09, SpawnFrame10, SpawnFrame11;
extern const std::string_view TileFace00, TileFace01, TileFace02, TileFace03, TileFace04, TileFace05, TileFace06,
    TileFace07, TileFace08, TileFace09, TileFace10, TileFace11, TileFace12;
extern const std::string_view TitleScreen1, TitleScreen2, TitleScreen3, TitleScreen4, TitleScreen5;
extern const std::string_view WinScreen, LoseScreen, CreditsScreen;
extern const std::string_view HelpPage1, HelpPage2, HelpPage3;
}  // namespace kavro::game::art

namespace kavro::game {

TTileArt TileArt;

namespace {

bool art_decoded = false;

// Writes the texts in list order from pieces[first] on, with no bounds check: first plus the
// number of texts must not exceed N. Eleven spawn frames from 1 fill [1..11] of 12.
template <std::size_t N>
void DecodeInto(std::array<std::string, N>& pieces, std::size_t first, std::initializer_list<std::string_view> texts) {
  std::size_t i = first;
  for (const std::string_view text : texts) pieces[i++] = door::DecodeBase64Text(text);
}

}  // namespace

void InitTileArt() {
  if (art_decoded) return;
  TileArt.BoardFrame = door::DecodeBase64Text(art::BoardFrame);
  DecodeInto(
      TileArt.SpawnFrames, 1,
      {art::SpawnFrame01, art::SpawnFrame02, art::SpawnFrame03, art::SpawnFrame04, art::SpawnFrame05, art::SpawnFrame06,
       art::SpawnFrame07, art::SpawnFrame08, art::SpawnFrame09, art::SpawnFrame10, art::SpawnFrame11});
  DecodeInto(TileArt.TileFaces, 0,
             {art::TileFace00, art::TileFace01, art::TileFace02, art::TileFace03, art::TileFace04, art::TileFace05,
              art::TileFace06, art::TileFace07, art::TileFace08, art::TileFace09, art::TileFace10, art::TileFace11,
              art::TileFace12});
  DecodeInto(TileArt.TitleScreens, 1,
             {art::TitleScreen1, art::TitleScreen2, art::TitleScreen3, art::TitleScreen4, art::TitleScreen5});
  TileArt.WinScreen = door::DecodeBase64Text(art::WinScreen);
  TileArt.LoseScreen = door::DecodeBase64Text(art::LoseScreen);
  TileArt.CreditsScreen = door::DecodeBase64Text(art::CreditsScreen);
  DecodeInto(TileArt.HelpPages, 1, {art::HelpPage1, art::HelpPage2, art::HelpPage3});
  // Set last, so that if a decode throws, the next call starts over.
  art_decoded = true;
}

}  // namespace kavro::game
