#pragma once
// Code page 437, the character set of the console cells, as the host
// terminal is given it: Unicode glyphs for a UTF-8 terminal, or raw bytes made
// safe for a terminal that speaks CP437 itself.

#include <cstdint>
#include <string>

namespace kavro::terminal::cp437 {

// The glyph of a CP437 byte, control range included (0x01 is U+263A, 0x7F is
// U+2302); 0x00 shows as a space.
char32_t ToUnicode(std::uint8_t byte);

// Appends the UTF-8 form of a code point.
void AppendUtf8(char32_t code_point, std::string& out);

// The byte to send for a cell in raw CP437: the byte itself, except the
// control bytes that would act on a terminal (BS, LF, CR, ESC, shifts,
// XON/XOFF, ENQ, ...), which become a look-alike printable glyph.
std::uint8_t SafeByte(std::uint8_t byte);

// True when SafeByte(byte) is a control byte a terminal may or may not
// advance the cursor over, so the caret must be placed again after it.
bool IsRawControl(std::uint8_t byte);

}  // namespace kavro::terminal::cp437
