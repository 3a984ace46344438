// Shows art pieces on this terminal as a caller would see them: each piece is
// drawn at its position on the console model through the local ANSI screen,
// and the model's rows are then printed in colour (UTF-8) or as plain glyphs.
//
//   show_art [--plain] PIECE[@COLUMN,ROW] ...
//
// PIECE is a file name of game/art without .b64 (TitleScreen1, TileFace05,
// SpawnFrame11, ...); the position defaults to (1, 1). Several pieces are
// drawn in order, so a screen can be put together:
//   show_art TitleScreen2 TileFace07@22,16 TileFace07@42,16

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "door/screen/ansi.h"
#include "door/screen/local_ansi.h"
#include "door/terminal/console.h"
#include "door/terminal/cp437.h"
#include "game/tile_art.h"

namespace {

using kavro::game::TileArt;
namespace console = kavro::terminal::console;

std::map<std::string, const std::string*> PieceNames() {
  char name[32];
  std::map<std::string, const std::string*> pieces;
  pieces["BoardFrame"] = &TileArt.BoardFrame;
  for (int i = 1; i <= 11; ++i) {
    std::snprintf(name, sizeof name, "SpawnFrame%02d", i);
    pieces[name] = &TileArt.SpawnFrames[i];
  }
  for (int i = 0; i <= 12; ++i) {
    std::snprintf(name, sizeof name, "TileFace%02d", i);
    pieces[name] = &TileArt.TileFaces[i];
  }
  for (int i = 1; i <= 5; ++i) pieces["TitleScreen" + std::to_string(i)] = &TileArt.TitleScreens[i];
  pieces["WinScreen"] = &TileArt.WinScreen;
  pieces["LoseScreen"] = &TileArt.LoseScreen;
  pieces["CreditsScreen"] = &TileArt.CreditsScreen;
  for (int i = 1; i <= 3; ++i) pieces["HelpPage" + std::to_string(i)] = &TileArt.HelpPages[i];
  return pieces;
}

std::string Sgr(std::uint8_t attr) {
  std::string s = "\x1b[0";
  if (attr & 0x08) s += ";1";
  if (attr & 0x80) s += ";5";
  s += ";3" + std::to_string(kavro::door::AnsiColorMap[attr & 0x07]);
  s += ";4" + std::to_string(kavro::door::AnsiColorMap[(attr >> 4) & 0x07]);
  return s + "m";
}

// Rows 1 to the last one holding anything but blanks on black.
void PrintScreen(bool plain) {
  int last_row = 1;
  for (int row = 1; row <= console::kRows; ++row) {
    for (int column = 1; column <= console::kColumns; ++column) {
      const console::Cell cell = console::CellAt(column, row);
      if (cell.ch != ' ' || (cell.attr & 0xF0) != 0) last_row = row;
    }
  }
  std::string out;
  for (int row = 1; row <= last_row; ++row) {
    int current = -1;
    for (int column = 1; column <= console::kColumns; ++column) {
      const console::Cell cell = console::CellAt(column, row);
      if (!plain && cell.attr != current) {
        out += Sgr(cell.attr);
        current = cell.attr;
      }
      kavro::terminal::cp437::AppendUtf8(kavro::terminal::cp437::ToUnicode(cell.ch), out);
    }
    if (!plain) out += "\x1b[0m";
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  kavro::game::InitTileArt();
  const auto pieces = PieceNames();
  bool plain = false;
  int drawn = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--plain") {
      plain = true;
      continue;
    }
    const std::size_t at = arg.find('@');
    const auto found = pieces.find(arg.substr(0, at));
    int column = 1;
    int row = 1;
    if (found == pieces.end() ||
        (at != std::string::npos && std::sscanf(arg.c_str() + at + 1, "%d,%d", &column, &row) != 2)) {
      std::fprintf(stderr, "show_art: no piece %s\n", arg.c_str());
      return 2;
    }
    console::GotoXY(column, row);
    kavro::door::LocalAnsiWrite(*found->second);
    ++drawn;
  }
  if (drawn == 0) {
    std::fprintf(stderr, "usage: show_art [--plain] PIECE[@COLUMN,ROW] ...\npieces:");
    for (const auto& [name, piece] : pieces) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  PrintScreen(plain);
  return 0;
}
