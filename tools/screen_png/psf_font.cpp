/*
 * Reads a console font into one block of glyph bitmaps plus a map from character to glyph number.
 * Load tells the two PSF versions apart by their magic bytes and brings both to the same fields,
 * so GlyphFor and Pixel need not know which one was read. A caller first asks GlyphFor for a glyph
 * number and then passes that number to Pixel.
 */
#include "tools/screen_png/psf_font.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kavro::tools::png {
namespace {

constexpr std::uint8_t kPsf1Magic0 = 0x36;
constexpr std::uint8_t kPsf1Magic1 = 0x04;
constexpr std::uint8_t kPsf1Mode512 = 0x01;
constexpr std::uint8_t kPsf1ModeHasTab = 0x02;
constexpr std::uint8_t kPsf1ModeSeq = 0x04;
constexpr std::uint32_t kPsf2Magic = 0x864AB572;
constexpr std::uint32_t kPsf2HasUnicodeTable = 0x01;

// Reads little-endian whatever the host's byte order; the caller makes sure four bytes are there.
// The cast keeps the top byte from being shifted into the sign bit of an int.
std::uint32_t Le32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<std::uint32_t>(d[at + 3]) << 24);
}

// One UTF-8 code point at d[i]; advances i. 0xFFFFFFFF for a broken one.
char32_t DecodeUtf8(const std::vector<std::uint8_t>& d, std::size_t& i) {
  // At least one byte is consumed even when it is invalid, so the loop in Load always moves on. E2
  // 96 BA gives 2, then 0x96, then 0x25BA.
  const std::uint8_t b = d[i++];
  int more = 0;
  char32_t cp = 0;
  if (b < 0x80) return b;
  if ((b & 0xE0) == 0xC0) {
    cp = b & 0x1F;
    more = 1;
  } else if ((b & 0xF0) == 0xE0) {
    cp = b & 0x0F;
    more = 2;
  } else if ((b & 0xF8) == 0xF0) {
    cp = b & 0x07;
    more = 3;
  } else {
    return 0xFFFFFFFF;
  }
  for (; more > 0; --more) {
    // The offending byte is left unread: it may be the 0xFF that ends the glyph's entry, or the
    // start of the next character.
    if (i >= d.size() || (d[i] & 0xC0) != 0x80) return 0xFFFFFFFF;
    cp = (cp << 6) | (d[i++] & 0x3F);
  }
  return cp;
}

}  // namespace

PsfFont PsfFont::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open font " + path);
  const std::vector<std::uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PsfFont font;
  font.path_ = path;
  auto bad = [&](const char* why) { return std::runtime_error("font " + path + ": " + why); };

  std::size_t glyphs = 0;
  std::size_t table_at = 0;
  if (d.size() >= 4 && d[0] == kPsf1Magic0 && d[1] == kPsf1Magic1) {
    const std::uint8_t mode = d[2];
    if ((mode & (kPsf1ModeHasTab | kPsf1ModeSeq)) == 0) throw bad("no Unicode table");
    glyphs = (mode & kPsf1Mode512) ? 512 : 256;
    font.width_ = 8;
    font.height_ = d[3];
    font.row_bytes_ = 1;
    font.glyph_bytes_ = font.height_;
    // The table follows the four header bytes and the bitmaps: 256 glyphs of 16 rows put it at 4 +
    // 256 * 16 = 4100.
    table_at = 4 + glyphs * font.glyph_bytes_;
    if (table_at > d.size()) throw bad("truncated");
    font.bitmaps_.assign(d.begin() + 4, d.begin() + static_cast<std::ptrdiff_t>(table_at));
    // Per glyph: 16-bit code points, 0xFFFE starts combining sequences
    // (skipped: a cell shows one character), 0xFFFF ends the glyph's entry.
    std::size_t i = table_at;
    // A table that stops early is no error; the glyphs left over just get no characters.
    for (std::size_t g = 0; g < glyphs && i + 1 < d.size(); ++g) {
      bool in_sequence = false;
      for (; i + 1 < d.size(); i += 2) {
        const std::uint16_t v = static_cast<std::uint16_t>(d[i] | (d[i + 1] << 8));
        if (v == 0xFFFF) {
          i += 2;
          break;
        }
        if (v == 0xFFFE) {
          in_sequence = true;
          continue;
        }
        // emplace keeps an existing entry, so the first glyph that lists a character wins.
        if (!in_sequence) font.glyph_of_.emplace(v, static_cast<int>(g));
      }
    }
  } else if (d.size() >= 32 && Le32(d, 0) == kPsf2Magic) {
    const std::uint32_t header_size = Le32(d, 8);
    const std::uint32_t flags = Le32(d, 12);
    glyphs = Le32(d, 16);
    font.glyph_bytes_ = static_cast<int>(Le32(d, 20));
    font.height_ = static_cast<int>(Le32(d, 24));
    font.width_ = static_cast<int>(Le32(d, 28));
    // Rows are padded to whole bytes: a width of 8 takes one byte, a width of 9 takes two.
    font.row_bytes_ = (font.width_ + 7) / 8;
    if ((flags & kPsf2HasUnicodeTable) == 0) throw bad("no Unicode table");
    // A glyph may take more bytes than its rows need, since Pixel steps from glyph to glyph by
    // glyph_bytes_.
    if (font.glyph_bytes_ < font.row_bytes_ * font.height_) throw bad("glyph size does not fit");
    table_at = header_size + glyphs * font.glyph_bytes_;
    if (table_at > d.size()) throw bad("truncated");
    font.bitmaps_.assign(d.begin() + header_size, d.begin() + static_cast<std::ptrdiff_t>(table_at));
    // Per glyph: UTF-8 code points, 0xFE starts sequences, 0xFF ends the entry.
    std::size_t i = table_at;
    for (std::size_t g = 0; g < glyphs && i < d.size(); ++g) {
      bool in_sequence = false;
      while (i < d.size()) {
        if (d[i] == 0xFF) {
          ++i;
          break;
        }
        if (d[i] == 0xFE) {
          in_sequence = true;
          ++i;
          continue;
        }
        const char32_t cp = DecodeUtf8(d, i);
        if (!in_sequence && cp != 0xFFFFFFFF) font.glyph_of_.emplace(cp, static_cast<int>(g));
      }
    }
  } else {
    throw bad("not a PSF font (a .psf.gz must be unpacked first)");
  }
  // Checked here for both versions; a version 1 font with a zero height byte gets this far with no
  // bitmaps.
  if (font.width_ <= 0 || font.height_ <= 0) throw bad("empty glyphs");
  return font;
}

std::optional<int> PsfFont::GlyphFor(char32_t code_point) const {
  const auto it = glyph_of_.find(code_point);
  if (it == glyph_of_.end()) return std::nullopt;
  return it->second;
}

bool PsfFont::Pixel(int glyph, int x, int y) const {
  // With 8x16 glyphs, pixel (2, 3) of glyph 65 is in byte 65 * 16 + 3 = 1043, at bit 5, because
  // the leftmost pixel is the highest bit.
  const std::size_t at =
      static_cast<std::size_t>(glyph) * glyph_bytes_ + static_cast<std::size_t>(y) * row_bytes_ + x / 8;
  if (at >= bitmaps_.size()) return false;
  return (bitmaps_[at] >> (7 - x % 8)) & 1;
}

}  // namespace kavro::tools::png
