/*
 * Checks the game's built-in screen art in two ways: on the raw bytes, and by drawing it into the
 * console's cell grid and reading the cells back. The fixture fills TileArt and resets the console
 * and the ANSI interpreter before each test, and a test then sends a piece through DrawAt and
 * inspects it with Box, TextAt or CellAt. The console is shared state, so a test that draws
 * several pieces resets it between them unless it means to layer them. The lists from CellPieces
 * and LargePieces let one loop cover a whole family of pieces.
 */
#include "game/tile_art.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/platform/console_renderer.h"
#include "door/screen/local_ansi.h"
#include "door/terminal/console.h"
#include "game/board.h"

namespace kavro::game {
namespace {

namespace console = terminal::console;

constexpr std::uint8_t kDot = 0xFA;
// Attribute bytes hold the background in the high four bits and the foreground in the low four:
// 0x1F is background 1 (blue) under foreground 15 (bright white).
constexpr std::uint8_t kBrightWhiteOnBlue = 0x1F;
constexpr std::uint8_t kBrightWhiteOnBlack = 0x0F;

// The name is more than a label for failures: two tests compare it with "BoardFrame" and
// "SpawnFrames[1]" to choose what they expect, so a changed spelling changes the checks. The bytes
// are pointed to, not copied, and stay owned by TileArt.
struct NamedPiece {
  std::string name;
  const std::string* bytes;
};

std::vector<NamedPiece> CellPieces() {
  std::vector<NamedPiece> pieces;
  // Spawn frames count from 1, while the faces below start at 0, the empty face.
  for (int i = 1; i <= 11; ++i) pieces.push_back({"SpawnFrames[" + std::to_string(i) + "]", &TileArt.SpawnFrames[i]});
  for (int i = 0; i <= 12; ++i) pieces.push_back({"TileFaces[" + std::to_string(i) + "]", &TileArt.TileFaces[i]});
  return pieces;
}

std::vector<NamedPiece> LargePieces() {
  std::vector<NamedPiece> pieces = {{"BoardFrame", &TileArt.BoardFrame}};
  for (int i = 1; i <= 5; ++i) pieces.push_back({"TitleScreens[" + std::to_string(i) + "]", &TileArt.TitleScreens[i]});
  pieces.push_back({"WinScreen", &TileArt.WinScreen});
  pieces.push_back({"LoseScreen", &TileArt.LoseScreen});
  pieces.push_back({"CreditsScreen", &TileArt.CreditsScreen});
  for (int i = 1; i <= 3; ++i) pieces.push_back({"HelpPages[" + std::to_string(i) + "]", &TileArt.HelpPages[i]});
  return pieces;
}

// The console as a remote run has it: rows 1-24, row 25 kept for the status line.
class TileArtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests read only the cells the console module keeps, so the renderer is turned off before
    // anything is drawn.
    platform::renderer::Disable();
    InitTileArt();
    console::Reset();
    door::LocalAnsiReset();
    console::SetWindow(1, 1, 80, 24);
  }

  // Every cell a marker no piece draws, so any cell a piece writes shows.
  static void FillScreen() {
    // Row 25 is left unfilled, so a check that covers it must expect a default cell there, not the
    // marker.
    for (int row = 1; row <= 24; ++row) console::WriteCells(std::string(80, '#'), 1, row, 0x5E);
  }

  // The cursor has to be placed first: the sequences a piece may contain move only down, right or
  // back to a saved position, so the piece itself cannot choose where it lands.
  static void DrawAt(ScreenPos at, const std::string& piece) {
    console::GotoXY(at.column, at.row);
    door::LocalAnsiWrite(piece);
  }

  // Cells come row by row, so the one at row r and column c of the box, both from 0, is at index r
  // * 17 + c. The corners are therefore 0, 16, 68 and 84.
  static std::vector<console::Cell> Box(ScreenPos at) {
    std::vector<console::Cell> cells;
    for (int r = 0; r < 5; ++r) {
      for (int c = 0; c < 17; ++c) cells.push_back(console::CellAt(at.column + c, at.row + r));
    }
    return cells;
  }
};

TEST_F(TileArtTest, FixedPiecesHaveTheirSizes) {
  EXPECT_EQ(TileArt.BoardFrame.size(), 1588u);
  EXPECT_EQ(TileArt.TileFaces[0].size(), 143u);
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(TileArt.TileFaces[i].size(), 134u) << "face " << i;
  // Faces 1 and 2 differ only in the order of the colour and the save.
  EXPECT_EQ(TileArt.TileFaces[1].substr(0, 10), "\x1b[s\x1b[1;44m");
  EXPECT_EQ(TileArt.TileFaces[2].substr(0, 10), "\x1b[1;44m\x1b[s");
  // The save takes 3 bytes and the colour 7, so the first 10 bytes cover both in either order and
  // the rest must be identical.
  EXPECT_EQ(TileArt.TileFaces[1].substr(10), TileArt.TileFaces[2].substr(10));
}

// The length of the sequence that starts with the ESC at text[at], or 0 when
// it is not one of: ESC [ s, ESC [ u, ESC [ n B, ESC [ n C, and ESC [ ... m
// with the parameters 0, 1, 5, 30-37 and 40-47.
std::size_t AllowedSequenceLength(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  if (i >= text.size() || text[i] != '[') return 0;
  // From here i walks over digits and semicolons to the final letter. For ESC [1;44m the
  // parameters are "1;44", the letter is at offset 6 and the result is 7.
  const std::size_t params_start = ++i;
  while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == ';')) ++i;
  if (i >= text.size()) return 0;
  const std::string_view params = text.substr(params_start, i - params_start);
  switch (text[i]) {
    case 's':
    case 'u':
      if (!params.empty()) return 0;
      break;
    case 'B':
    case 'C':
      if (params.find(';') != std::string_view::npos) return 0;
      break;
    case 'm':
      // The <= makes an empty parameter count as one: a bare ESC [m or a trailing semicolon yields
      // an empty p, which is refused. After the last parameter end equals the size, so start
      // passes it and the loop stops.
      for (std::size_t start = 0; start <= params.size();) {
        const std::size_t end = std::min(params.find(';', start), params.size());
        const std::string_view p = params.substr(start, end - start);
        const bool allowed = p == "0" || p == "1" || p == "5" ||
                             (p.size() == 2 && (p[0] == '3' || p[0] == '4') && p[1] >= '0' && p[1] <= '7');
        if (!allowed) return 0;
        start = end + 1;
      }
      break;
    default: return 0;
  }
  return i + 1 - at;
}

TEST_F(TileArtTest, EveryPieceKeepsToTheAllowedSequences) {
  std::vector<NamedPiece> all = CellPieces();
  const std::vector<NamedPiece> large = LargePieces();
  all.insert(all.end(), large.begin(), large.end());
  for (const auto& [name, bytes] : all) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(bytes->empty());
    EXPECT_EQ(bytes->find_first_of("|`"), std::string::npos);
    // The search resumes one byte after each ESC, not after the sequence, so a refused sequence
    // does not hide later ones.
    for (std::size_t at = bytes->find('\x1b'); at != std::string::npos; at = bytes->find('\x1b', at + 1)) {
      EXPECT_NE(AllowedSequenceLength(*bytes, at), 0u) << "at byte " << at << ": " << bytes->substr(at + 1, 12);
    }
  }
  for (const auto& [name, bytes] : large) {
    if (name == "BoardFrame") {
      EXPECT_EQ(bytes->substr(0, 4), "\x1b[1m");
    } else {
      // Unlike the board, which only switches bold on and keeps the other current colours, these
      // pieces begin with a full attribute reset and do not depend on what was drawn before.
      EXPECT_EQ(bytes->substr(0, 4), "\x1b[0m") << name;
    }
  }
}

TEST_F(TileArtTest, CellPiecesDrawOnlyTheirBoxWhereverTheyStand) {
  for (const auto& [name, bytes] : CellPieces()) {
    SCOPED_TRACE(name);
    console::Reset();
    console::SetWindow(1, 1, 80, 24);
    FillScreen();
    DrawAt(CellOrigin(1, 1), *bytes);
    const std::vector<console::Cell> reference = Box(CellOrigin(1, 1));
    // Only the first spawn frame leaves a row (the outline's top) alone.
    const long expected_written = name == "SpawnFrames[1]" ? 4 * 17 : 5 * 17;
    // Blanks a piece writes count as written, since they replace the '#'. A full box gives 85
    // cells, the first spawn frame 68.
    EXPECT_EQ(
        std::count_if(reference.begin(), reference.end(), [](const console::Cell& cell) { return cell.ch != '#'; }),
        expected_written);
    for (int r = 1; r <= 4; ++r) {
      for (int c = 1; c <= 4; ++c) {
        const ScreenPos origin = CellOrigin(r, c);
        SCOPED_TRACE("cell " + std::to_string(r) + "," + std::to_string(c));
        console::Reset();
        console::SetWindow(1, 1, 80, 24);
        FillScreen();
        DrawAt(origin, *bytes);
        // The box drawn at cell 1,1 is the pattern for the other positions, so a piece whose look
        // depended on its place would differ here.
        EXPECT_EQ(Box(origin), reference);
        int changed_outside = 0;
        for (int row = 1; row <= 25; ++row) {
          for (int column = 1; column <= 80; ++column) {
            const bool inside =
                column >= origin.column && column < origin.column + 17 && row >= origin.row && row < origin.row + 5;
            const console::Cell cell = console::CellAt(column, row);
            const console::Cell untouched = row <= 24 ? console::Cell{'#', 0x5E} : console::Cell{};
            // Stray cells are counted and checked once per position, so a misplaced piece gives
            // one failure instead of up to 1915.
            if (!inside && !(cell == untouched)) ++changed_outside;
          }
        }
        EXPECT_EQ(changed_outside, 0);
      }
    }
  }
}

TEST_F(TileArtTest, SpawnThenFaceShowsTheValueAndTheEmptyFaceBringsTheOutlineBack) {
  DrawAt({1, 1}, TileArt.BoardFrame);
  const ScreenPos origin = CellOrigin(4, 2);
  // Taken before anything covers the cell, this copy is what the empty face must restore,
  // characters and colours alike.
  const std::vector<console::Cell> outline = Box(origin);
  // The frames are layered without a reset, as the face drawn next must cover whatever they leave
  // in the box.
  for (int i = 1; i <= 11; ++i) DrawAt(origin, TileArt.SpawnFrames[i]);
  DrawAt(origin, TileArt.TileFaces[9]);
  const std::vector<console::Cell> face = Box(origin);
  for (const int corner : {0, 16, 4 * 17, 4 * 17 + 16}) EXPECT_EQ(face[corner].ch, kDot) << corner;
  for (const console::Cell& cell : face) EXPECT_EQ(cell.attr, kBrightWhiteOnBlue);
  // 256: its digits stand in face columns 3-5, 7-9 and 11-13, blank between.
  for (int r = 0; r < 4; ++r) {
    for (const int c : {1, 2, 6, 10, 14, 15}) EXPECT_EQ(face[r * 17 + c].ch, ' ') << r << "," << c;
  }
  DrawAt(origin, TileArt.TileFaces[0]);
  EXPECT_EQ(Box(origin), outline);
  EXPECT_EQ(outline[0].attr, kBrightWhiteOnBlack);
  EXPECT_EQ(console::Attr(), 0x07);
}

TEST_F(TileArtTest, ValueFacesAreCentred) {
  for (int i = 1; i <= 12; ++i) {
    console::Reset();
    DrawAt({1, 1}, TileArt.TileFaces[i]);
    // These starting values make a blank face fail on its width, -1 - 17 + 1 = -17. The centring
    // sum alone would not catch it, because 17 - 1 is also 16.
    int first = 17;
    int last = -1;
    for (int r = 0; r < 4; ++r) {
      for (int c = 1; c < 16; ++c) {
        if (console::CellAt(1 + c, 1 + r).ch == ' ') continue;
        first = std::min(first, c);
        last = std::max(last, c);
      }
    }
    // Face i from 3 up stands for 2 to the power i - 1, so face 12 is 2048 with four digits. Faces
    // 1 and 2 have a single digit.
    const int digits = i <= 2 ? 1 : static_cast<int>(std::to_string(1 << (i - 1)).size());
    // A digit is 3 columns wide with one blank between neighbours: 256 takes 4 * 3 - 1 = 11
    // columns, 3 to 13. Those ends add up to 16, twice the middle column 8 of a box numbered 0 to
    // 16.
    EXPECT_EQ(last - first + 1, 4 * digits - 1) << "face " << i;
    EXPECT_EQ(first + last, 16) << "face " << i;
  }
}

// Large pieces start at (1, 1) of a cleared screen and stay in their rows.
TEST_F(TileArtTest, LargePiecesStayInTheirRows) {
  const struct {
    const std::string* piece;
    int first_row;
    int last_row;
    // clang-format off
  } cases[] = {
      {&TileArt.BoardFrame, 1, 23},      {&TileArt.TitleScreens[1], 5, 11},
      {&TileArt.TitleScreens[2], 3, 11}, {&TileArt.TitleScreens[3], 3, 12},
      {&TileArt.TitleScreens[4], 3, 12}, {&TileArt.TitleScreens[5], 4, 11},
      {&TileArt.WinScreen, 2, 11},       {&TileArt.LoseScreen, 1, 11},
      {&TileArt.CreditsScreen, 2, 18},   {&TileArt.HelpPages[1], 2, 20},
      {&TileArt.HelpPages[2], 2, 22},    {&TileArt.HelpPages[3], 2, 17},
  };
  // clang-format on
  for (const auto& [piece, first_row, last_row] : cases) {
    console::Reset();
    console::SetWindow(1, 1, 80, 24);
    door::LocalAnsiReset();
    DrawAt({1, 1}, *piece);
    int top = 0;
    int bottom = 0;
    // Row 25 is scanned too, so a piece that spills onto the status line is reported with 25 as
    // its last row.
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        if (console::CellAt(column, row) == console::Cell{}) continue;
        // Rows count from 1, so 0 means nothing found yet; a piece that draws nothing leaves both
        // at 0 and fails, as no expected row is 0.
        if (top == 0) top = row;
        bottom = row;
      }
    }
    EXPECT_EQ(top, first_row) << "piece starting " << piece->substr(0, 40);
    EXPECT_EQ(bottom, last_row) << "piece starting " << piece->substr(0, 40);
  }
}

// Column and row are absolute and count from 1; the caller keeps column + count - 1 within 80.
std::string TextAt(int column, int row, int count) {
  std::string text;
  for (int c = column; c < column + count; ++c) text += static_cast<char>(console::CellAt(c, row).ch);
  return text;
}

TEST_F(TileArtTest, TitlesCarryTheVersionMark) {
  const struct {
    int title;
    int column;
    int row;
    std::uint8_t attr;
  } cases[] = {{1, 72, 11, 0x04}, {2, 66, 11, 0x04}, {3, 69, 12, 0x05}, {4, 60, 12, 0x0C}, {5, 61, 11, 0x0F}};
  for (const auto& [title, column, row, attr] : cases) {
    console::Reset();
    DrawAt({1, 1}, TileArt.TitleScreens[title]);
    EXPECT_EQ(TextAt(column, row, 5), "v1.01") << "title " << title;
    // Only the colour of the mark's first character is compared.
    EXPECT_EQ(console::CellAt(column, row).attr, attr) << "title " << title;
  }
}

TEST_F(TileArtTest, WinAndLoseScreensLeaveTheCursorAtRowTwelve) {
  for (const std::string* piece : {&TileArt.WinScreen, &TileArt.LoseScreen}) {
    console::Reset();
    DrawAt({1, 1}, *piece);
    EXPECT_EQ(console::AbsoluteCursorColumn(), 1);
    // Row 12 is directly below row 11, the last one either screen draws on, so text written next
    // does not overwrite the picture.
    EXPECT_EQ(console::AbsoluteCursorRow(), 12);
    EXPECT_EQ(console::Attr(), 0x07);
  }
}

TEST_F(TileArtTest, PagesCarryTheirTexts) {
  const auto screen_text = [](const std::string& piece) {
    // Without this reset, text left by the previous page could satisfy a search meant for the next
    // one.
    console::Reset();
    DrawAt({1, 1}, piece);
    std::string text;
    // Each row ends in a line break, so a searched phrase has to stand within one row; rewrapping
    // a page so that it splits a phrase makes the test fail.
    for (int row = 1; row <= 24; ++row) text += TextAt(1, row, 80) + "\n";
    return text;
  };
  const std::string credits = screen_text(TileArt.CreditsScreen);
  EXPECT_NE(credits.find("The KAVRO team"), std::string::npos);
  EXPECT_NE(credits.find("example.org"), std::string::npos);
  EXPECT_NE(screen_text(TileArt.HelpPages[1]).find("is played on a 4x4 grid"), std::string::npos);
  EXPECT_NE(screen_text(TileArt.HelpPages[1]).find("The largest possible tile is 2048."), std::string::npos);
  const std::string tips = screen_text(TileArt.HelpPages[3]);
  EXPECT_NE(tips.find("Tips:"), std::string::npos);
  EXPECT_NE(tips.find("Scoring:"), std::string::npos);
}

}  // namespace
}  // namespace kavro::game
