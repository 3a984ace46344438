#pragma once
// Turns what a terminal sends for its keys, as the escape tokenizer reads
// it, into keys: a plain key is its byte, an extended key a scan code as the
// PC console gives it. Pure. Both keyboards of the door use it, each with its
// own key set:
//
// The sysop's console (kSysopConsole): cursor keys (ESC [ A-D, ESC O A-D,
// with or without modifier parameters), Home/End (ESC [ H/F, ESC O H/F,
// ESC [ 1~ 4~ 7~ 8~), Ins, Del, PgUp, PgDn (ESC [ 2~ 3~ 5~ 6~), F1-F10
// (ESC O P-S, ESC [ 11~-15~, 17~-21~, and the Linux console's ESC [ [ A-E).
// Other complete sequences are dropped; a sequence cut short (by a byte
// that cannot belong to it, or left unfinished too long) is delivered as
// plain keys, unless it is already as long as the longest key (so a lone
// ESC is key 27). A typed NUL (Ctrl-@) is the PC's extended key 3; DEL
// (what Backspace sends on Linux terminals) is Backspace, 8.
//
// The caller (kCaller), on the socket or on standard input and output: only
// the cursor keys, in every form a terminal sends them (ESC [ A-D, the
// application mode's ESC O A-D, and with modifiers, ESC [ 1 ; m A-D), as
// the extended keys 72, 80, 77, 75; every other control sequence (function
// keys, Home, End, the terminal's answers, ...) is dropped whole, finished
// or not. ESC followed by a byte that starts no control sequence is ESC and
// then that byte, as is a lone ESC or ESC O cut short. Every line end
// (CR LF, CR NUL, LF) is one CR; every other byte, NUL and DEL included, is
// its own plain key.

#include <cstddef>
#include <cstdint>
#include <deque>

#include "door/terminal/escape_tokenizer.h"
#include "door/terminal/line_ends.h"

namespace kavro::terminal {

enum class KeySet : std::uint8_t { kSysopConsole, kCaller };

struct Key {
  std::uint8_t code = 0;  // the byte, or the scan code of an extended key
  bool extended = false;
  bool operator==(const Key&) const = default;
};

// No key's sequence is longer.
inline constexpr std::size_t kLongestKeySequence = 16;

class KeyDecoder {
 public:
  explicit KeyDecoder(KeySet set) : set_(set) {}

  // The keys of one token, at the back of `keys`.
  void Decode(const EscapeToken& token, std::deque<Key>& keys);

  KeySet set() const { return set_; }

 private:
  void Plain(std::uint8_t byte, std::deque<Key>& keys);

  KeySet set_;
  LineEndFolder line_ends_;  // the caller's
};

}  // namespace kavro::terminal
