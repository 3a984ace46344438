#pragma once
// A PC's ANSI driver takes "restore cursor" (ESC [ u) as the position saved by
// ESC [ s and nothing more; xterm, tmux and the browser's terminal (xterm.js)
// bring back the colours of the save as well. Art drawn for a PC may save the
// position before it sets its colours (the game's first "2" face does), and
// on a modern terminal loses them after every restore. This stream follows
// the colours the door's bytes set and, after a restore whose saved colours
// are not the current ones, sets the current ones again: a PC sees no change,
// a modern terminal draws what a PC draws. Every other byte passes as it is.

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/terminal/escape_tokenizer.h"

namespace kavro::terminal {

// A terminal's colours and renditions as select graphic rendition sets them.
struct Pen {
  std::bitset<10> on;           // renditions 1-9 (bold, faint, italic, underline, blink ...)
  std::uint8_t foreground = 0;  // 30-37 or 90-97; 0 the terminal's own
  std::uint8_t background = 0;  // 40-47 or 100-107; 0 the terminal's own
  // False once a parameter this model does not follow (an extended colour)
  // was set, until the next reset: such a pen is never put back.
  bool known = true;
  bool operator==(const Pen&) const = default;
};

// The pen after one select graphic rendition sequence's parameters ("1;44").
Pen AfterRendition(Pen pen, std::string_view parameters);

// The sequence that sets `pen` from any other: a reset, then each part.
std::string RenditionOf(const Pen& pen);

// Follows the colours token by token, for a stream that reads its own.
class ColourFollower {
 public:
  // `token` has just gone out: what must follow it (a restore's colours) is
  // appended to `out`.
  void After(const EscapeToken& token, std::string& out);
  // The stream itself has reset the terminal's colours.
  void Reset() { pen_ = Pen{}; }

 private:
  Pen pen_;
  // A restore with nothing saved gives a modern terminal its own colours.
  Pen saved_;
};

// The pass alone, for a caller whose bytes need nothing else (CP437).
// Stateful across writes: a sequence cut between two is put together first.
class RestoredColours {
 public:
  std::string Pass(std::string_view bytes);
  // Where the colours stand, for a stream that takes over from here.
  const ColourFollower& Follower() const { return follower_; }

 private:
  EscapeTokenizer tokenizer_{64};
  ColourFollower follower_;
};

}  // namespace kavro::terminal
