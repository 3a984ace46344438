#include "tools/screen_png/cp437_glyphs.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "door/terminal/cp437.h"

namespace kavro::tools::png {
namespace {

// Characters that console fonts often file under a neighbouring code point
// with the same shape.
constexpr std::pair<char32_t, char32_t> kLookAlikes[] = {
    {U'\u25BA', U'\u25B6'},  // black right-pointing pointer / triangle
    {U'\u25C4', U'\u25C0'},  // black left-pointing pointer / triangle
    {U'\u2219', U'\u00B7'},  // bullet operator / middle dot
    {U'\u00DF', U'\u03B2'},  // sharp s / beta
    {U'\u00B5', U'\u03BC'},  // micro sign / mu
    {U'\u03A9', U'\u2126'},  // omega / ohm sign
    {U'\u00A0', U' '},       // no-break space
};

}  // namespace

Cp437Glyphs::Cp437Glyphs(const std::vector<PsfFont>& fonts) {
  if (fonts.empty()) throw std::invalid_argument("no font given");
  width_ = fonts.front().width();
  height_ = fonts.front().height();
  for (const PsfFont& font : fonts) {
    if (font.width() != width_ || font.height() != height_) {
      throw std::runtime_error("font " + font.path() + " is " + std::to_string(font.width()) + "x" +
                               std::to_string(font.height()) + ", not " + std::to_string(width_) + "x" +
                               std::to_string(height_));
    }
  }
  auto find = [&](char32_t cp) -> std::optional<std::pair<const PsfFont*, int>> {
    for (const PsfFont& font : fonts) {
      if (const auto g = font.GlyphFor(cp)) return std::make_pair(&font, *g);
    }
    return std::nullopt;
  };
  for (int b = 0; b < 256; ++b) {
    auto& bits = bits_[b];
    bits.assign(static_cast<std::size_t>(width_) * height_, 0);
    // 0x00 and the space are blank whatever a font files under them.
    if (b == 0x00 || b == ' ') continue;
    const char32_t cp = terminal::cp437::ToUnicode(static_cast<std::uint8_t>(b));
    auto hit = find(cp);
    for (const auto& [from, to] : kLookAlikes) {
      if (!hit && from == cp) hit = find(to);
    }
    if (!hit) {
      missing_.push_back(static_cast<std::uint8_t>(b));
      for (int y = 2; y < height_ - 2; ++y) {
        for (int x = 1; x < width_ - 1; ++x) {
          const bool edge = y == 2 || y == height_ - 3 || x == 1 || x == width_ - 2;
          bits[static_cast<std::size_t>(y) * width_ + x] = edge ? 1 : 0;
        }
      }
      continue;
    }
    const auto [font, glyph] = *hit;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        bits[static_cast<std::size_t>(y) * width_ + x] = font->Pixel(glyph, x, y) ? 1 : 0;
      }
    }
  }
}

}  // namespace kavro::tools::png
