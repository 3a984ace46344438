/*
 * Bytes pass through the escape tokenizer and come out unchanged, while a pen is kept in step with
 * each colour sequence among them. A save copies that pen; a restore whose copy differs from a
 * known current pen is followed by the current pen, written out as one sequence. The tokenizer and
 * both pens last from call to call, so a stream's bytes must be passed in order.
 */
#include "door/terminal/restored_colours.h"

#include <charconv>

namespace kavro::terminal {
namespace {

bool InEight(int value, int first) { return value >= first && value <= first + 7; }

// One parameter; false for one this model does not follow (an extended
// colour, or an "off" without a single meaning: 21, 26).
bool Apply(Pen& pen, int value) {
  if (value == 0) {
    pen = Pen{};
  } else if (value >= 1 && value <= 9) {
    pen.on.set(static_cast<std::size_t>(value));
  } else if (value == 22) {
    pen.on.reset(1).reset(2);
  } else if (value == 25) {
    pen.on.reset(5).reset(6);
  } else if (value == 23 || value == 24 || (value >= 27 && value <= 29)) {
    // These off codes are the rendition's number plus 20, so 27 clears bit 7. 22 and 25 have
    // branches of their own because each clears two bits.
    pen.on.reset(static_cast<std::size_t>(value - 20));
  } else if (InEight(value, 30) || InEight(value, 90)) {
    pen.foreground = static_cast<std::uint8_t>(value);
  } else if (InEight(value, 40) || InEight(value, 100)) {
    pen.background = static_cast<std::uint8_t>(value);
  } else if (value == 39) {
    pen.foreground = 0;
  } else if (value == 49) {
    pen.background = 0;
  } else {
    return false;
  }
  return true;
}

}  // namespace

Pen AfterRendition(Pen pen, std::string_view parameters) {
  for (std::size_t from = 0;;) {
    const std::size_t semicolon = parameters.find(';', from);
    // Without a further semicolon the length is huge and substr stops at the end. "1;" gives "1"
    // and then an empty part, so it ends in a reset.
    const std::string_view part = parameters.substr(from, semicolon - from);
    int value = 0;  // an empty parameter is a reset
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    const bool number = part.empty() || (error == std::errc() && end == part.data() + part.size());
    if (!number || !Apply(pen, value)) {
      // Reading stops here because the rest may be arguments: in 38;5;1 the 5 and 1 are not blink
      // and bold. A reset in a later sequence makes the pen known again.
      pen.known = false;
      return pen;
    }
    if (semicolon == std::string_view::npos) return pen;
    from = semicolon + 1;
  }
}

std::string RenditionOf(const Pen& pen) {
  // The leading 0 clears whatever was set before, so only what is on needs listing: bold on
  // background 44 gives ESC [ 0;1;44 m.
  std::string out = "\x1b[0";
  for (std::size_t i = 1; i < pen.on.size(); ++i) {
    if (!pen.on.test(i)) continue;
    out += ';';
    out += static_cast<char>('0' + i);
  }
  for (const std::uint8_t colour : {pen.foreground, pen.background}) {
    if (colour == 0) continue;
    out += ';';
    out += std::to_string(colour);
  }
  out += 'm';
  return out;
}

void ColourFollower::After(const EscapeToken& token, std::string& out) {
  if (token.kind != EscapeTokenKind::kSequence) return;
  const std::uint8_t final_byte = token.Final();
  if (final_byte != 'm' && final_byte != 's' && final_byte != 'u') return;
  // Ended straight from ESC [ or its parameters: a control sequence with no
  // intermediate bytes.
  if (token.state != EscapeState::kCsiEntry && token.state != EscapeState::kCsiParam) return;
  // Drops ESC [ and the final byte. The state check above has to come first, as it ensures those
  // three bytes are there.
  const std::string_view parameters = token.bytes.substr(2, token.bytes.size() - 3);
  switch (final_byte) {
    case 'm': pen_ = AfterRendition(pen_, parameters); return;
    case 's':
      if (parameters.empty()) saved_ = pen_;
      return;
    case 'u':
      // A saved pen not followed differs from any that is.
      if (parameters.empty() && pen_.known && pen_ != saved_) out += RenditionOf(pen_);
      return;
    default: return;
  }
}

std::string RestoredColours::Pass(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  tokenizer_.Feed(bytes, [&](const EscapeToken& token) {
    // The token goes out before the follower adds to it, since the colours must come after the
    // restore that changed them.
    out += token.bytes;
    follower_.After(token, out);
  });
  return out;
}

}  // namespace kavro::terminal
