/*
 * Carries out text with embedded codes: DoorWriteBackticks sends plain stretches to DoorWrite and
 * hands code characters to RunCode, which looks them up in kCodes. Spinner and MorePrompt write
 * strings that hold codes themselves, so they rely on DoorWrite coming back here. That nesting
 * ends because plain stretches hold no backtick and neither string names its own code.
 */
#include "door/output/backtick.h"

#include <string>

#include "door/input/keys.h"
#include "door/output/output.h"
#include "door/platform/clock.h"

namespace kavro::door {

namespace {

void Colour(std::uint8_t color) { DoorTextColorBlink(color, false); }

void ClearScreen() {
  DoorTextAttr(7);
  DoorClrScr();
  DoorWrite("\r\n\r\n");
}

void MorePrompt() {
  // Two spaces and <MORE> fill eight cells, the count the erase below relies on.
  DoorWrite("`r0  `2<`0MORE`2>");
  DoorReadKey();
  // Eight cells: back over them, blank them, back again to where the prompt began.
  DoorWrite("\b\b\b\b\b\b\b\b        \b\b\b\b\b\b\b\b");
}

// Nine frames of 100 ms each; `d steps back so the next frame overwrites the last, and the closing
// space blanks it.
void Spinner() { DoorWrite("|`w`d\\`w`d-`w`d/`w`d|`w`d\\`w`d-`w`d/`w`d|`w`d `d"); }

struct BacktickCode {
  char code;
  void (*run)();
};

// Every two-byte code; the three-byte background code is handled apart.
constexpr BacktickCode kCodes[] = {
    {'1', [] { Colour(1); }},
    {'2', [] { Colour(2); }},
    {'3', [] { Colour(3); }},
    {'4', [] { Colour(4); }},
    {'5', [] { Colour(5); }},
    {'6', [] { Colour(6); }},
    {'7', [] { Colour(7); }},
    {'8', [] { Colour(8); }},
    {'9', [] { Colour(9); }},
    {'0', [] { Colour(10); }},
    {'!', [] { Colour(11); }},
    {'@', [] { Colour(12); }},
    {'#', [] { Colour(13); }},
    {'$', [] { Colour(14); }},
    {'%', [] { Colour(15); }},
    {'*', [] { Colour(0); }},
    {'b', [] { DoorTextColorBlink(4, true); }},
    {'y', [] { DoorTextColorBlink(14, true); }},
    {'c', ClearScreen},
    {'d', [] { DoorWrite("\b"); }},
    {'k', MorePrompt},
    {'l', [] { platform::SleepMs(500); }},
    {'w', [] { platform::SleepMs(100); }},
    {'x', [] { DoorWrite(" "); }},
    {'\\', [] { DoorWrite("\r\n"); }},
    {'|', Spinner},
};

void RunCode(char code) {
  for (const BacktickCode& entry : kCodes) {
    if (entry.code == code) {
      entry.run();
      return;
    }
  }
  // Not a code: consumed without effect.
}

}  // namespace

void DoorWriteBackticks(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t tick = text.find('`', pos);
    if (tick == std::string_view::npos) {
      DoorWrite(text.substr(pos));
      return;
    }
    if (tick > pos) DoorWrite(text.substr(pos, tick - pos));
    pos = tick;
    while (pos < text.size() && text[pos] == '`') {
      if (pos + 1 == text.size()) return;  // a lone backtick at the end is dropped
      // A second backtick is taken as the code and matches nothing in kCodes, so a doubled one
      // prints nothing.
      const char code = text[pos + 1];
      if (code != 'r') {
        RunCode(code);
        pos += 2;
        continue;
      }
      if (pos + 2 < text.size()) {
        const char digit = text[pos + 2];
        if (digit >= '0' && digit <= '7') DoorTextBackground(static_cast<std::uint8_t>(digit - '0'));
      }
      // Three even when the digit is bad or absent: `r9 swallows the 9, and a closing `r leaves
      // pos one past the end, which ends both loops.
      pos += 3;
    }
  }
}

}  // namespace kavro::door
