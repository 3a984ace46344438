// The pure text helpers on arbitrary bytes: PipeToAnsi and
// StripBacktickCodes against a plain walk of their grammar, and
// DecodeBase64Text on arbitrary text (read in place, so AddressSanitizer
// sees any read past its end) and on encoded bytes with foreign bytes mixed
// in, which must come back unchanged.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "door/ansi.h"
#include "door/text_codes.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace kavro;

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string ExpectedPipes(std::string_view text) {
  if (text.size() < 3) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '|' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
      int value = Hex(text[i + 1]) * 16 + Hex(text[i + 2]);
      if (value > 127) value -= 128;
      out += door::AnsiTextAttr(static_cast<std::uint8_t>(value));
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string ExpectedStripped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '`') {
      out += text[i++];
    } else if (i + 1 == text.size()) {
      i += 1;
    } else {
      i += text[i + 1] == 'r' ? 3 : 2;
    }
  }
  return out;
}

bool InAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

std::string Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      group = (group << 8) | (k < n ? static_cast<std::uint8_t>(bytes[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      out += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  return out;
}

// Line breaks, blanks and bytes above 0x7F between the groups, as a wrapped
// art text may hold them.
std::string Sprinkle(std::string_view encoded, std::string_view noise) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    out += encoded[i];
    if (next < noise.size() && static_cast<std::uint8_t>(noise[next]) % 7 == 0) {
      const char foreign[] = {'\r', '\n', ' ', '\t', '\x00', '\xB0', '-', '*'};
      out += foreign[static_cast<std::uint8_t>(noise[next]) / 7 % 8];
    }
    ++next;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzClock();
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string piped = door::PipeToAnsi(text);
  fuzz::Check(piped == ExpectedPipes(text), "PipeToAnsi differs from its grammar");
  if (text.find('|') == std::string_view::npos) {
    fuzz::Check(piped == text, "PipeToAnsi changed a text without a pipe");
  }

  const std::string stripped = door::StripBacktickCodes(text);
  fuzz::Check(stripped == ExpectedStripped(text), "StripBacktickCodes differs from its grammar");
  fuzz::Check(stripped.find('`') == std::string::npos, "StripBacktickCodes left a backtick");

  // Decoded straight from libFuzzer's buffer, which ends exactly at size.
  const std::string decoded = door::DecodeBase64Text(text);
  std::size_t sextets = 0;
  for (const char c : text) {
    if (c == '=') break;
    if (InAlphabet(c)) ++sextets;
  }
  fuzz::Check(decoded.size() == sextets * 6 / 8, "DecodeBase64Text gave a wrong number of bytes");

  // A text of exact length on the heap, with nothing after it to read.
  const std::string encoded = Sprinkle(Encode(text), text);
  const auto exact = std::make_unique<char[]>(encoded.size());
  std::copy(encoded.begin(), encoded.end(), exact.get());
  fuzz::Check(door::DecodeBase64Text(std::string_view(exact.get(), encoded.size())) == text,
              "DecodeBase64Text did not give back the encoded bytes");
  return 0;
}
