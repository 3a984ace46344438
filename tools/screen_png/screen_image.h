#pragma once
// A text screen drawn as a PC would: each cell's glyph in its foreground
// colour on its background colour, from the 16-colour VGA palette.

#include "tests/support/vterm_screen.h"
#include "tools/screen_png/cp437_glyphs.h"
#include "tools/screen_png/png_writer.h"

namespace kavro::tools::png {

// The VGA text-mode palette, PC colour numbers 0-15 (colour 6 is brown, not dark yellow).
const std::array<Rgb, 16>& PcPalette();

// rows x columns cells of glyphs.width() x glyphs.height() pixels. Blinking
// cells are drawn in their visible phase.
IndexedImage RenderScreen(const kavro::test::VtermScreen& screen, const Cp437Glyphs& glyphs, int rows);

}  // namespace kavro::tools::png
