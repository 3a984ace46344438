// The pure text helpers. PipeToAnsi and StripBacktickCodes: on arbitrary
// bytes, properties any text has (no code byte, nothing changes; no backtick
// survives; a backtick takes at most three bytes), and the same input read as
// a script that puts a text together from plain runs and codes, whose result
// is known from how it was built. DecodeBase64Text on arbitrary text (read in
// place, so AddressSanitizer sees any read past its end) and on encoded bytes
// with foreign bytes mixed in, which must come back unchanged.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "door/screen/ansi.h"
#include "door/screen/text_codes.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace kavro;

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A text made of known parts, and what each helper must make of it: plain
// runs (without the code's lead byte), codes, and lead bytes that start no
// code. Built from the input as a script, so the expected results come from
// how the text was put together, not from reading it back.
struct Planted {
  std::string pipe_text;
  std::string pipe_expected;
  std::string backtick_text;
  std::string backtick_expected;
};

Planted Plant(fuzz::Input& in) {
  static constexpr char kHexDigits[] = "0123456789abcdef0123456789ABCDEF";
  Planted p;
  while (!in.empty()) {
    const std::uint8_t op = in.Byte();
    const std::uint8_t arg = in.Byte();
    switch (op % 5) {
      case 0: {  // a plain run, the same bytes for both helpers
        const std::string_view run = in.Take(arg % 16);
        for (const char c : run) {
          if (c != '|') {
            p.pipe_text += c;
            p.pipe_expected += c;
          }
          if (c != '`') {
            p.backtick_text += c;
            p.backtick_expected += c;
          }
        }
        break;
      }
      case 1: {  // |XY: the attribute XY without its blink bit
        const bool upper = op & 0x80;
        p.pipe_text += '|';
        p.pipe_text += kHexDigits[(arg >> 4) + (upper ? 16 : 0)];
        p.pipe_text += kHexDigits[(arg & 0x0F) + (upper ? 16 : 0)];
        p.pipe_expected += door::AnsiTextAttr(static_cast<std::uint8_t>(arg & 0x7F));
        break;
      }
      case 2: {  // | and a byte that is no hex digit, or a digit and then one that is not
        const char not_hex = IsHex(static_cast<char>(arg)) || arg == '|' ? 'G' : static_cast<char>(arg);
        const std::string bare =
            op & 0x80 ? std::string{'|', kHexDigits[arg % 16], not_hex} : std::string{'|', not_hex};
        p.pipe_text += bare;
        p.pipe_expected += bare;
        break;
      }
      case 3:  // `X with X any byte but r: both go
        p.backtick_text += '`';
        p.backtick_text += arg == 'r' ? '`' : static_cast<char>(arg);
        break;
      case 4:  // `rX: all three go
        p.backtick_text += "`r";
        p.backtick_text += static_cast<char>(arg);
        break;
    }
  }
  return p;
}

bool InAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

std::string Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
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

  // Arbitrary text: whatever it holds, text without a code byte stays as it
  // is, no backtick is left, and each backtick takes at most three bytes.
  const std::string piped = door::PipeToAnsi(text);
  if (text.find('|') == std::string_view::npos) {
    fuzz::Check(piped == text, "PipeToAnsi changed a text without a pipe");
  }
  const std::string stripped = door::StripBacktickCodes(text);
  fuzz::Check(stripped.find('`') == std::string::npos, "StripBacktickCodes left a backtick");
  const auto backticks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '`'));
  fuzz::Check(text.size() - stripped.size() <= 3 * backticks, "StripBacktickCodes took plain bytes");
  if (backticks == 0) fuzz::Check(stripped == text, "StripBacktickCodes changed a text without a code");

  // The same bytes as a script of known parts.
  fuzz::Input script(data, size);
  Planted planted = Plant(script);
  fuzz::Check(door::PipeToAnsi(planted.pipe_text) == planted.pipe_expected,
              "PipeToAnsi made other than its planted codes");
  // A lone backtick at the very end goes too.
  if (size > 0 && data[0] & 1) planted.backtick_text += '`';
  fuzz::Check(door::StripBacktickCodes(planted.backtick_text) == planted.backtick_expected,
              "StripBacktickCodes kept other than the planted text");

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
