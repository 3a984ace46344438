#pragma once
// A palette PNG of a text screen, written through libpng: at most 16 colours
// (a text screen needs no more), so libpng stores 4-bit indices.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kavro::tools::png {

struct Rgb {
  std::uint8_t r, g, b;
};

// An image of palette indices 0-15, one byte each, rows top to bottom.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::array<Rgb, 16> palette{};
  std::vector<std::uint8_t> pixels;  // width * height
};

// Writes the PNG to path; throws std::invalid_argument for an image whose
// pixels do not match its size, std::runtime_error when writing fails.
void WritePng(const std::string& path, const IndexedImage& image);

}  // namespace kavro::tools::png
