// screen_colours: the door's own screen model of a caller's screen. Reads
// what a UTF-8 caller received (the door's bytes, as a browser gets them)
// on standard input, takes it back to the door's code page 437, draws it
// with the door's ANSI interpreter on its console model, and writes the 25
// rows of 80 cells: each cell as two hex digits, the PC background (with the
// blink bit) and foreground (with the bright bit) of its attribute, then its
// byte as two more. Browser tests compare the page's colours with it.

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "door/screen/local_ansi.h"
#include "door/terminal/console.h"
#include "door/terminal/utf8_translation.h"

int main() {
  namespace console = kavro::terminal::console;
  const std::string received((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  kavro::terminal::utf8::KeyDecoder decoder;
  kavro::door::LocalAnsiWrite(decoder.Feed(received));
  for (int row = 1; row <= console::kRows; ++row) {
    for (int column = 1; column <= console::kColumns; ++column) {
      const console::Cell cell = console::CellAt(column, row);
      std::printf("%02x%02x", cell.attr, cell.ch);
    }
    std::printf("\n");
  }
  return 0;
}
