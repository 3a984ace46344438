// Placeholder: not built yet.
#include "door/ansi.h"

namespace kavro::door {
// Every function returns an empty string whatever its arguments, so text built from these results
// carries no escape sequences: no cursor movement, colour or blink comes from them.
std::string AnsiClrScr() { return {}; }
std::string AnsiGotoXY(int x, int y) { return {}; }
std::string AnsiCursorDown(int n) { return {}; }
std::string AnsiCursorLeft(int n) { return {}; }
std::string AnsiCursorRight(int n) { return {}; }
std::string AnsiGotoColumn(int c) { return {}; }
std::string AnsiBackground(int c) { return {}; }
std::string AnsiForeground(int c) { return {}; }
std::string AnsiTextAttr(std::uint8_t attr) { return {}; }
std::string AnsiBlink(bool on) { return {}; }
}  // namespace kavro::door
