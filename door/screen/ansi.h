#pragma once
// The ANSI sequences the kit sends. Each builder returns a fresh string and
// remembers nothing; the colour builders restate from LocalAttr what a reset
// would lose.

#include <cstdint>
#include <string>

#include "door/terminal/colour_map.h"

namespace kavro::door {

// PC colour 0-7 <-> ANSI colour digit; the table is its own inverse.
using terminal::AnsiColorMap;

std::string AnsiClrScr();              // ESC[2J ESC[1;1f
std::string AnsiGotoXY(int x, int y);  // ESC[y;xf
std::string AnsiCursorDown(int n);     // ESC[nB
std::string AnsiCursorLeft(int n);     // ESC[nD
std::string AnsiCursorRight(int n);    // ESC[nC
std::string AnsiGotoColumn(int c);     // ESC[255D, then ESC[c-1C when c > 1
std::string AnsiBackground(int c);     // c mod 8
std::string AnsiForeground(int c);     // c mod 16
std::string AnsiTextAttr(std::uint8_t attr);
std::string AnsiBlink(bool on);

}  // namespace kavro::door
