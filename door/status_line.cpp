#include "door/status_line.h"

#include <string>

#include "door/platform/console.h"
#include "door/platform/console_renderer.h"
#include "door/records.h"
#include "door/text_codes.h"

namespace kavro::door {

namespace {

constexpr std::uint8_t kFrameAttr = 0x1E;  // yellow on blue
constexpr std::uint8_t kTextAttr = 0x1F;   // bright white on blue

// Writes into the cells without showing them, so a whole status line goes to
// the host terminal in one piece.
void WriteCellsClipped(std::string_view text, int column, int row, std::uint8_t attr) {
  if (column < 1 || column > platform::console::kColumns) return;
  if (row < 1 || row > platform::console::kRows) return;
  // Never wraps: the text ends at column 80 at the latest.
  text = text.substr(0, static_cast<std::size_t>(platform::console::kColumns + 1 - column));
  if (text.empty()) return;
  platform::console::WriteCells(text, column, row, attr);
}

std::string FrameText() {
  const std::string square(1, '\xFE');
  return square + std::string(27, ' ') + square + std::string(19, ' ') + square +
         std::string(30, ' ') + square;
}

}  // namespace

void DoorFastWrite(std::string_view text, int column, int row, std::uint8_t attr) {
  WriteCellsClipped(text, column, row, attr);
  platform::renderer::Present();
}

void DoorStatusLine() {
  // The frame first, so each redraw wipes what a longer earlier value left.
  WriteCellsClipped(FrameText(), 1, 25, kFrameAttr);
  WriteCellsClipped(PadRight(' ', DoorDropInfo.RealName, 22), 3, 25, kTextAttr);
  WriteCellsClipped(DoorState.StatusBanner, 31, 25, kTextAttr);
  WriteCellsClipped("NODE: " + std::to_string(DoorDropInfo.Node), 71, 25, kTextAttr);
  platform::renderer::Present();
}

}  // namespace kavro::door
