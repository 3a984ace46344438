/*
 * Rewrites text for display: expands pipe colour codes into ANSI sequences, drops backtick codes,
 * pads to a width, searches without regard to case and decodes base64. Widths count bytes, so
 * escape sequences and the extra bytes of multi-byte characters use up width. Nothing is kept
 * between calls, so a code split across two calls is not recognised.
 */
#include "door/screen/text_codes.h"

#include <cctype>

#include "door/screen/ansi.h"

namespace kavro::door {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string PipeToAnsi(std::string_view text) {
  if (text.size() < 3) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Needs two characters after the bar; a bar without two hex digits is copied as it stands.
    if (text[i] == '|' && text.size() - i > 2) {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      // "|9F" gives 9 * 16 + 15 = 0x9F, masked to 0x1F.
      if (high >= 0 && low >= 0) {
        // The blink bit never reaches the terminal through a pipe code.
        out += AnsiTextAttr(static_cast<std::uint8_t>((high * 16 + low) & 0x7F));
        i += 3;
        continue;
      }
    }
    out += text[i];
    ++i;
  }
  return out;
}

std::string StripBacktickCodes(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '`') {
      out += text[i];
      ++i;
    } else if (i + 1 < text.size() && text[i + 1] == 'r') {
      i += 3;  // the background code carries one more byte
    } else {
      // May step past the end, which drops a lone trailing backtick and ends the loop.
      i += 2;
    }
  }
  return out;
}

std::string PadLeft(char fill, std::string_view text, int width) {
  const int length = static_cast<int>(text.size());
  if (width <= length) return std::string(text);
  return std::string(width - length, fill) + std::string(text);
}

std::string PadRight(char fill, std::string_view text, int width) {
  const int length = static_cast<int>(text.size());
  if (width <= length) return std::string(text);
  return std::string(text) + std::string(width - length, fill);
}

std::string PadCenter(std::string_view text, int width) {
  const int length = static_cast<int>(text.size());
  if (length >= width) return std::string(text);
  // The halves round down separately: length 3 in width 10 gets 5 - 1 = 4 spaces before it, and
  // the resize adds 3 after.
  std::string out(width / 2 - length / 2, ' ');
  out += text;
  out.resize(width, ' ');
  return out;
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
  // find would report an empty part as present everywhere.
  if (part.empty()) return false;
  return UpperCase(text).find(UpperCase(part)) != std::string::npos;
}

std::string DecodeBase64Text(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned bits = 0;
  int bit_count = 0;
  for (const char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z') {
      value = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      value = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      value = c - '0' + 52;
    } else if (c == '+') {
      value = 62;
    } else if (c == '/') {
      value = 63;
    } else if (c == '=') {
      break;  // padding ends the data; whatever follows is not ours
    } else {
      continue;  // line breaks and other foreign bytes
    }
    // For "TW", 19 then 22 make 1238 in 12 bits; the top 8 give 77, "M", and the low 4 wait for
    // the next character.
    bits = (bits << 6) | static_cast<unsigned>(value);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      out += static_cast<char>((bits >> bit_count) & 0xFF);
      // Dropping the bits already written keeps the accumulator small, however long the input.
      bits &= (1u << bit_count) - 1;
    }
  }
  // A short last group leaves fewer than 8 bits over; they are dropped.
  return out;
}

}  // namespace kavro::door
