#include "tools/screen_png/png_writer.h"

#include <fstream>
#include <stdexcept>

#include "tools/screen_png/zlib_deflate.h"

namespace kavro::tools::png {
namespace {

const std::array<std::uint32_t, 256>& CrcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

void AppendBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
}

// Length, type, data, and the CRC over type and data.
void AppendChunk(std::string& out, std::string_view type, std::string_view data) {
  AppendBigEndian(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body += data;
  out += body;
  AppendBigEndian(out, Crc32(body));
}

}  // namespace

std::uint32_t Crc32(std::string_view bytes) {
  const auto& table = CrcTable();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char ch : bytes) crc = table[(crc ^ static_cast<std::uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string EncodePng(const IndexedImage& image) {
  const int width = image.width;
  const int height = image.height;
  if (width <= 0 || height <= 0 || image.pixels.size() != static_cast<std::size_t>(width) * height) {
    throw std::invalid_argument("EncodePng: pixel buffer does not match the size");
  }
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  AppendBigEndian(header, static_cast<std::uint32_t>(width));
  AppendBigEndian(header, static_cast<std::uint32_t>(height));
  header += '\x04';                // 4 bits per index
  header += '\x03';                // palette colour
  header += std::string(3, '\0');  // deflate, adaptive filtering, no interlace
  AppendChunk(png, "IHDR", header);

  std::string palette;
  for (const Rgb& c : image.palette) {
    palette += static_cast<char>(c.r);
    palette += static_cast<char>(c.g);
    palette += static_cast<char>(c.b);
  }
  AppendChunk(png, "PLTE", palette);

  // Each scanline: filter type 0 (none), then two indices a byte, high nibble first.
  std::string raw;
  raw.reserve((static_cast<std::size_t>(width + 1) / 2 + 1) * height);
  for (int y = 0; y < height; ++y) {
    raw += '\0';
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; x += 2) {
      const std::uint8_t hi = row[x] & 0x0F;
      const std::uint8_t lo = x + 1 < width ? row[x + 1] & 0x0F : 0;
      raw += static_cast<char>((hi << 4) | lo);
    }
  }
  AppendChunk(png, "IDAT", ZlibCompress(raw));
  AppendChunk(png, "IEND", "");
  return png;
}

void WritePng(const std::string& path, const IndexedImage& image) {
  const std::string bytes = EncodePng(image);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace kavro::tools::png
