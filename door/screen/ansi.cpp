#include "door/screen/ansi.h"

#include "door/screen/local_ansi.h"

namespace kavro::door {

namespace {

std::string Csi(int n, char final_char) { return "\x1b[" + std::to_string(n) + final_char; }

// Non-negative remainder, so a stray negative colour still lands in the palette.
int Wrap(int value, int modulus) { return ((value % modulus) + modulus) % modulus; }

}  // namespace

std::string AnsiClrScr() { return "\x1b[2J" + AnsiGotoXY(1, 1); }

std::string AnsiGotoXY(int x, int y) { return "\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "f"; }

std::string AnsiCursorDown(int n) { return Csi(n, 'B'); }
std::string AnsiCursorLeft(int n) { return Csi(n, 'D'); }
std::string AnsiCursorRight(int n) { return Csi(n, 'C'); }

std::string AnsiGotoColumn(int c) {
  // There is no absolute column sequence the kit relies on; slam left, then step right.
  std::string out = AnsiCursorLeft(255);
  if (c > 1) out += AnsiCursorRight(c - 1);
  return out;
}

std::string AnsiBackground(int c) { return Csi(40 + AnsiColorMap[Wrap(c, 8)], 'm'); }

std::string AnsiForeground(int c) {
  c = Wrap(c, 16);
  if (c >= 8) return "\x1b[1;" + std::to_string(30 + AnsiColorMap[c - 8]) + "m";
  // "0;" resets the caller's background too, so restate the one in force.
  return "\x1b[0;" + std::to_string(30 + AnsiColorMap[c]) + "m" + AnsiBackground(LocalAttr() / 16);
}

std::string AnsiTextAttr(std::uint8_t attr) { return AnsiForeground(attr % 16) + AnsiBackground(attr / 16); }

std::string AnsiBlink(bool on) {
  if (on) return "\x1b[5m";
  const std::uint8_t attr = LocalAttr();
  return "\x1b[0m" + AnsiBackground(attr / 16) + AnsiForeground(attr % 16);
}

}  // namespace kavro::door
