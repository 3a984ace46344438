/*
 * Draws a text screen into an image of palette numbers. RenderScreen walks the cells, asks the
 * glyph set about each pixel and stores the cell's foreground or background number, which
 * PcPalette turns into a colour.
 */
#include "tools/screen_png/screen_image.h"

namespace kavro::tools::png {

// The position in the table is the pixel value, so the order matters: 1 is blue and 4 is red, the
// reverse of ANSI's numbering.
const std::array<Rgb, 16>& PcPalette() {
  static const std::array<Rgb, 16> palette = {{
      {0x00, 0x00, 0x00},
      {0x00, 0x00, 0xAA},
      {0x00, 0xAA, 0x00},
      {0x00, 0xAA, 0xAA},
      {0xAA, 0x00, 0x00},
      {0xAA, 0x00, 0xAA},
      {0xAA, 0x55, 0x00},
      {0xAA, 0xAA, 0xAA},
      {0x55, 0x55, 0x55},
      {0x55, 0x55, 0xFF},
      {0x55, 0xFF, 0x55},
      {0x55, 0xFF, 0xFF},
      {0xFF, 0x55, 0x55},
      {0xFF, 0x55, 0xFF},
      {0xFF, 0xFF, 0x55},
      {0xFF, 0xFF, 0xFF},
  }};
  return palette;
}

IndexedImage RenderScreen(const kavro::test::VtermScreen& screen, const Cp437Glyphs& glyphs, int rows) {
  const int cw = glyphs.width();
  const int ch = glyphs.height();
  IndexedImage image;
  image.width = screen.columns() * cw;
  image.height = rows * ch;
  image.palette = PcPalette();
  image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 0);
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= screen.columns(); ++column) {
      const kavro::test::ScreenCell cell = screen.CellAt(column, row);
      // A 256-colour index has no PC colour: the terminal's defaults stand in.
      const std::uint8_t fg = cell.fg < 16 ? cell.fg : 7;
      const std::uint8_t bg = cell.bg < 16 ? cell.bg : 0;
      for (int y = 0; y < ch; ++y) {
        // Cells count from 1 and pixels from 0. With 80 columns of 8x16 glyphs, the cell at column
        // 3, row 2 starts at 16 * 640 + 16 = 10256.
        std::uint8_t* out =
            image.pixels.data() + static_cast<std::size_t>((row - 1) * ch + y) * image.width + (column - 1) * cw;
        for (int x = 0; x < cw; ++x) out[x] = glyphs.Pixel(cell.ch, x, y) ? fg : bg;
      }
    }
  }
  return image;
}

}  // namespace kavro::tools::png
