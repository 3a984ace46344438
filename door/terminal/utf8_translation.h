#pragma once
// A caller whose terminal reads and sends UTF-8 (option -U): what the door
// sends is code page 437 and becomes UTF-8 on the way out; the caller's keys
// come in as UTF-8 and become CP437 bytes. Both ways use the glyph table of
// cp437.h, the one the local console draws with.

#include <cstdint>
#include <string>
#include <string_view>

namespace kavro::terminal::utf8 {

// Bytes 0x80-0xFF as the UTF-8 of their glyph. Bytes below 0x80 stay as
// they are: text, control bytes and escape sequences alike (their glyph forms
// are for console cells; on the wire a control byte is a control).
std::string FromCp437(std::string_view text);

// The caller's UTF-8 turned into CP437 keys, across receives: a character cut
// between two receives is put together. ASCII passes as it is; a character
// from U+0080 up becomes its CP437 byte (0x80-0xFF), or nothing when CP437
// has no such glyph; bytes that are not UTF-8 are dropped one by one, and a
// byte that breaks off a character starts afresh.
class KeyDecoder {
 public:
  // The CP437 keys that the bytes complete.
  std::string Feed(std::string_view bytes);

  // Rows of the machine's table: what the next byte may be.
  enum class State : std::uint8_t {
    kGround,   // between characters
    kTail1,    // one continuation byte to go
    kTail2,    // two to go
    kTail3,    // three to go
    kAfterE0,  // second byte of E0: A0-BF (no overlong forms)
    kAfterED,  // second byte of ED: 80-9F (no surrogates)
    kAfterF0,  // second byte of F0: 90-BF (no overlong forms)
    kAfterF4,  // second byte of F4: 80-8F (nothing above U+10FFFF)
  };

 private:
  void Step(std::uint8_t byte, std::string& keys);

  State state_ = State::kGround;
  char32_t code_point_ = 0;  // the bits of the character so far
};

// The CP437 byte whose glyph is the code point; 0 when none of 0x80-0xFF is.
std::uint8_t Cp437ByteOf(char32_t code_point);

}  // namespace kavro::terminal::utf8
