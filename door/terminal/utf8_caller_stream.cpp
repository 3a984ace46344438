/*
 * Converts a CP437 byte stream to UTF-8 piece by piece with a three-state machine. Plain bytes go
 * through Text, which maps glyphs and, on ESC, starts holding bytes in sequence_. A CSI sequence
 * goes out at its final byte, rewritten by WithPcDefaults first if that byte is m. The state
 * persists between calls, so each stream needs its own object and its pieces in order; an
 * unfinished sequence stays held until more input arrives.
 */
#include "door/terminal/utf8_caller_stream.h"

#include <vector>

#include "door/terminal/cp437.h"

namespace kavro::terminal::utf8 {
namespace {

// Longer than any sequence the door sends: past it the bytes go out as they
// came, and nothing is held any more.
constexpr std::size_t kLongestHeld = 64;

bool AllZeros(std::string_view param) { return param.find_first_not_of('0') == std::string_view::npos; }

}  // namespace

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
    // With no semicolon left the count is huge and substr takes the rest. Empty params still yield
    // one empty part, so ESC [ m becomes ESC [ 0;37;40 m.
    parts.push_back(params.substr(from, semicolon - from));
    if (semicolon == std::string_view::npos) break;
    from = semicolon + 1;
  }
  std::string out = "\x1b[";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ';';
    const std::string_view p = parts[i];
    if (AllZeros(p)) {
      out += "0;37;40";
      continue;
    }
    out += p;
    // An extended colour's arguments are no resets, zeros or not.
    if ((p == "38" || p == "48") && i + 1 < parts.size()) {
      // The count includes the selector: 38;5;0 copies 5 and 0 untouched, 38;2;0;0;0 copies four
      // parts.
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

void CallerStream::Text(unsigned char byte, std::string& out) {
  if (byte == 0x1B) {
    sequence_.assign(1, '\x1b');
    state_ = State::kEscape;
    return;
  }
  if (byte >= 0x80 || IsControlGlyph(byte)) {
    cp437::AppendUtf8(cp437::ToUnicode(byte), out);
  } else {
    out += static_cast<char>(byte);
  }
}

std::string CallerStream::Translate(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() + cp437.size() / 2 + kPcDefaultColours.size());
  // An empty first call leaves started_ unset, so the colours still come before the first real
  // byte.
  if (!started_ && !cp437.empty()) {
    started_ = true;
    out += kPcDefaultColours;
  }
  for (const char c : cp437) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kText: Text(byte, out); break;
      case State::kEscape:
        if (byte == '[') {
          sequence_ += '[';
          state_ = State::kCsi;
          break;
        }
        // A two-byte escape (ESC 7, ESC c): sent as it is.
        out += sequence_;
        // Must precede Text, which sets kEscape again if this byte is another ESC.
        state_ = State::kText;
        if (byte >= 0x20 && byte < 0x7F) {
          out += static_cast<char>(byte);
        } else {
          Text(byte, out);
        }
        break;
      case State::kCsi:
        // Once 64 bytes are held, a further parameter byte releases them as they came, but a final
        // byte still completes the sequence.
        if (byte >= 0x20 && byte <= 0x3F && sequence_.size() < kLongestHeld) {
          sequence_ += static_cast<char>(byte);
        } else if (byte >= 0x40 && byte <= 0x7E) {
          sequence_ += static_cast<char>(byte);
          out += byte == 'm' ? WithPcDefaults(sequence_) : sequence_;
          state_ = State::kText;
        } else {
          // Not a sequence the door sends: what came goes out, this byte as text.
          out += sequence_;
          state_ = State::kText;
          Text(byte, out);
        }
        break;
    }
  }
  return out;
}

}  // namespace kavro::terminal::utf8
