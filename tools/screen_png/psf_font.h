#pragma once
// A Linux console font (PSF version 1 or 2, uncompressed) read with its
// Unicode table, so that a glyph can be looked up by the character it draws.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kavro::tools::png {

class PsfFont {
 public:
  // Throws std::runtime_error for a file that is not a PSF font with a
  // Unicode table (without one the glyph order says nothing).
  static PsfFont Load(const std::string& path);

  int width() const { return width_; }
  int height() const { return height_; }
  const std::string& path() const { return path_; }

  // Index of the glyph that draws code_point, if the font has one.
  std::optional<int> GlyphFor(char32_t code_point) const;
  // Whether pixel (x, y) of glyph is set; x < width, y < height.
  bool Pixel(int glyph, int x, int y) const;

 private:
  std::string path_;
  int width_ = 0;
  int height_ = 0;
  int row_bytes_ = 0;
  int glyph_bytes_ = 0;
  std::vector<std::uint8_t> bitmaps_;
  std::map<char32_t, int> glyph_of_;
};

}  // namespace kavro::tools::png
