#pragma once
// The 256 glyphs of code page 437 taken from console fonts: each byte's
// character (the repo's CP437 table) is looked up in the fonts' Unicode
// tables, the first font that has it winning, so a second font can fill the
// gaps of the first.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/screen_png/psf_font.h"

namespace kavro::tools::png {

class Cp437Glyphs {
 public:
  // All fonts must have the first one's cell size; throws otherwise.
  explicit Cp437Glyphs(const std::vector<PsfFont>& fonts);

  int width() const { return width_; }
  int height() const { return height_; }
  bool Pixel(std::uint8_t byte, int x, int y) const {
    return bits_[byte][static_cast<std::size_t>(y) * width_ + x] != 0;
  }
  // Bytes no font could draw (shown as a hollow box), for a warning.
  const std::vector<std::uint8_t>& missing() const { return missing_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::array<std::vector<std::uint8_t>, 256> bits_;
  std::vector<std::uint8_t> missing_;
};

}  // namespace kavro::tools::png
