#pragma once
// The door's CP437 stream as a UTF-8 caller's terminal must get it. Every
// glyph byte goes as its character, the control-range glyphs too (0x0F is
// U+263C), so a UTF-8 terminal draws what a PC draws; and every colour reset
// also sets the PC's default colours, light grey on black, as does the
// first thing sent, because a modern terminal's own defaults are not a PC's
// (a light background, or a grey that bold does not brighten). The colours
// are followed across "restore cursor" as well (restored_colours.h).

#include <cstddef>
#include <string>
#include <string_view>

#include "door/terminal/escape_tokenizer.h"
#include "door/terminal/restored_colours.h"

namespace kavro::terminal::utf8 {

// What a reset is followed by, and what the first bytes sent begin with.
inline constexpr std::string_view kPcDefaultColours = "\x1b[0;37;40m";

// True for the bytes below 0x20 and 0x7F that the door means as glyphs:
// all but NUL, BEL, BS, LF, CR and ESC, which act.
bool IsControlGlyph(unsigned char byte);

// Longer than any sequence the door sends: past it the bytes of a sequence
// go out as they come, and nothing is held any more.
inline constexpr std::size_t kLongestHeldSequence = 64;

// Stateful across writes: an escape sequence cut between two is put together
// before it goes out. Sequences are read as the caller's terminal reads them
// (escape_tokenizer.h), so no byte of one is ever taken for a glyph.
class CallerStream {
 public:
  CallerStream() = default;
  // Taking over from the stream before it, the colours where it left them.
  explicit CallerStream(ColourFollower colours) : colours_(colours) {}

  // The UTF-8 bytes for the next piece of the CP437 stream.
  std::string Translate(std::string_view cp437);

 private:
  void Put(const EscapeToken& token, std::string& out);

  EscapeTokenizer tokenizer_{kLongestHeldSequence};
  ColourFollower colours_;
  bool started_ = false;
};

// A select graphic rendition sequence ("\x1b[...m") with every reset in it
// (0, or an empty parameter) followed by 37;40; any other sequence as it is.
std::string WithPcDefaults(std::string_view sequence);

}  // namespace kavro::terminal::utf8
