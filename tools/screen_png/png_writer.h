#pragma once
// A palette PNG written with nothing but the standard library: 4-bit indices
// into at most 16 colours (a text screen needs no more), compressed by the
// small deflate beside this file, chunks checked with a CRC-32 computed here.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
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

// CRC-32 as PNG chunks use it (ISO 3309, reflected, polynomial 0xEDB88320).
std::uint32_t Crc32(std::string_view bytes);

// The PNG file's bytes.
std::string EncodePng(const IndexedImage& image);

// Writes the PNG to path; throws std::runtime_error when that fails.
void WritePng(const std::string& path, const IndexedImage& image);

}  // namespace kavro::tools::png
