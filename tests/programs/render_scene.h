#pragma once
// The screens render_probe draws, step by step. The test draws the same steps
// on its own console model to know what the terminal must end up showing.

#include <string>

#include "door/terminal/console.h"

namespace kavro::test {

inline constexpr int kRenderSceneSteps = 3;

// Step 1 draws a whole screen from the start state; each later step makes a
// few changes to the one before.
inline void DrawRenderScene(int step) {
  namespace console = kavro::terminal::console;
  if (step == 1) {
    // Every CP437 byte, each in the attribute of the same number (all
    // colours, bright and blinking ones included), and again in plain grey.
    for (int i = 0; i < 256; ++i) {
      const std::string ch(1, static_cast<char>(i));
      console::WriteCells(ch, 1 + i % 32, 2 + i / 32, static_cast<std::uint8_t>(i));
      console::WriteCells(ch, 41 + i % 32, 2 + i / 32, 0x07);
    }
    // Text through a window, wrapping and scrolling.
    console::SetWindow(1, 12, 40, 16);
    console::SetAttr(0x1E);
    for (int line = 1; line <= 7; ++line) {
      console::WriteText("window line " + std::to_string(line) + " with text that wraps past forty columns");
      console::WriteText("\r\n");
    }
    console::SetAttr(0x4F);
    console::InsertLine();
    // A full row 25, bottom-right cell included.
    std::string status(80, '\xCD');
    status.replace(2, 12, " status row ");
    console::WriteCells(status, 1, 25, 0x70);
    console::GotoXY(7, 3);
  } else if (step == 2) {
    console::WriteCells("changed", 50, 20, 0x4E);
    console::WriteCells("\xB2", 80, 25, 0x1C);
    console::GotoXY(3, 2);
    console::CursorOff();
  } else if (step == 3) {
    // Bright and blinking cells turned plain: the pen must lose bold and blink.
    console::WriteCells(std::string(8, 'p'), 9, 2, 0x07);
    console::WriteCells(std::string(8, 'q'), 1, 6, 0x01);
    console::CursorOn();
  }
}

}  // namespace kavro::test
