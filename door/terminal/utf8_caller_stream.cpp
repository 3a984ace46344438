/*
 * Turns the door's CP437 output into UTF-8, token by token. Glyph bytes become Unicode characters
 * and escape sequences pass whole, except that a colour reset also names the PC's colours, 37 and
 * 40. A colour follower watches the same tokens and restates the colours after a restore that
 * would change them. Tokenizer, follower and start flag belong to one stream and carry over
 * between calls.
 */
#include "door/terminal/utf8_caller_stream.h"

#include <vector>

#include "door/terminal/cp437.h"

namespace kavro::terminal::utf8 {
namespace {

// True for an empty parameter too, which resets just as 0 or 00 does.
bool AllZeros(std::string_view param) { return param.find_first_not_of('0') == std::string_view::npos; }

}  // namespace

// NUL, BEL, BS, LF, CR and ESC are left to act as controls; the rest below 0x20, tab included, are
// drawn as glyphs.
bool IsControlGlyph(unsigned char byte) {
  if (byte == 0x7F) return true;
  if (byte == 0x00 || byte >= 0x20) return false;
  return byte != 0x07 && byte != 0x08 && byte != 0x0A && byte != 0x0D && byte != 0x1B;
}

std::string WithPcDefaults(std::string_view sequence) {
  if (sequence.size() < 3 || sequence.substr(0, 2) != "\x1b[" || sequence.back() != 'm') return std::string(sequence);
  const std::string_view params = sequence.substr(2, sequence.size() - 3);
  if (params.find_first_not_of("0123456789;") != std::string_view::npos) return std::string(sequence);
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    const std::size_t semicolon = params.find(';', from);
    parts.push_back(params.substr(from, semicolon - from));
    if (semicolon == std::string_view::npos) break;
    from = semicolon + 1;
  }
  std::string out = "\x1b[";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ';';
    const std::string_view p = parts[i];
    if (AllZeros(p)) {
      // The colours go right behind the reset, so later parameters still win: 0;44 becomes
      // 0;37;40;44.
      out += "0;37;40";
      continue;
    }
    out += p;
    // An extended colour's arguments are no resets, zeros or not.
    if ((p == "38" || p == "48") && i + 1 < parts.size()) {
      // In 38;5;0;1 the 5 and 0 are copied as they are and the loop resumes at 1. Otherwise the 0
      // would be widened as if it were a reset.
      const std::size_t arguments = parts[i + 1] == "5" ? 2 : parts[i + 1] == "2" ? 4 : 0;
      for (std::size_t k = 0; k < arguments && i + 1 < parts.size(); ++k) {
        out += ';';
        out += parts[++i];
      }
    }
  }
  out += 'm';
  return out;
}

void CallerStream::Put(const EscapeToken& token, std::string& out) {
  switch (token.kind) {
    case EscapeTokenKind::kText:
    case EscapeTokenKind::kControl:
      // The door's CP437: a glyph wherever it stands, a control only where it acts.
      for (const char c : token.bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || IsControlGlyph(byte)) {
          cp437::AppendUtf8(cp437::ToUnicode(byte), out);
        } else {
          out += c;
        }
      }
      return;
    case EscapeTokenKind::kSequence:
      if (token.Introducer() == EscapeIntroducer::kCsi && !token.Malformed() && token.Final() == 'm') {
        out += WithPcDefaults(token.bytes);
      } else {
        out += token.bytes;
      }
      {
        std::string restated;
        // The follower gets the door's own token, not the widened one, so its pen has 0 for a
        // default colour. What it restates starts with a plain reset and therefore needs the PC's
        // colours added as well.
        colours_.After(token, restated);
        if (!restated.empty()) out += WithPcDefaults(restated);
      }
      return;
    case EscapeTokenKind::kCut:
    case EscapeTokenKind::kOverlong: out += token.bytes; return;
  }
}

std::string CallerStream::Translate(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() + cp437.size() / 2 + kPcDefaultColours.size());
  // An empty call does not count as the start, so the opening colours go out once, just ahead of
  // the first real bytes.
  if (!started_ && !cp437.empty()) {
    started_ = true;
    out += kPcDefaultColours;
    colours_.Reset();
  }
  tokenizer_.Feed(cp437, [&](const EscapeToken& token) { Put(token, out); });
  return out;
}

}  // namespace kavro::terminal::utf8
