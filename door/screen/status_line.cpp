#include "door/screen/status_line.h"

#include <algorithm>
#include <array>
#include <string>

#include "door/platform/console_renderer.h"
#include "door/run/door_records.h"
#include "door/screen/text_codes.h"
#include "door/terminal/console.h"

namespace kavro::door {

namespace {

constexpr std::uint8_t kFrameAttr = 0x1E;  // yellow on blue
constexpr std::uint8_t kTextAttr = 0x1F;   // bright white on blue

// Writes into the cells without showing them, so a whole status line goes to
// the host terminal in one piece.
void WriteCellsClipped(std::string_view text, int column, int row, std::uint8_t attr) {
  if (column < 1 || column > terminal::console::kColumns) return;
  if (row < 1 || row > terminal::console::kRows) return;
  // Never wraps: the text ends at column 80 at the latest.
  text = text.substr(0, static_cast<std::size_t>(terminal::console::kColumns + 1 - column));
  if (text.empty()) return;
  terminal::console::WriteCells(text, column, row, attr);
}

// The status line as last drawn: what it was drawn from, and its cells.
struct DrawnStatusLine {
  bool valid = false;
  std::string real_name;
  std::string banner;
  std::int32_t node = 0;
  std::array<terminal::console::Cell, terminal::console::kColumns> row{};
};

DrawnStatusLine drawn;

constexpr std::size_t kRowStart = std::size_t{terminal::console::kRows - 1} * terminal::console::kColumns;

// Nothing else wrote over row 25 since it was drawn.
bool RowIsAsDrawn() {
  const auto screen = terminal::console::Screen();
  return std::equal(drawn.row.begin(), drawn.row.end(), screen.begin() + kRowStart);
}

std::string FrameText() {
  const std::string square(1, '\xFE');
  return square + std::string(27, ' ') + square + std::string(19, ' ') + square + std::string(30, ' ') + square;
}

}  // namespace

void DoorFastWrite(std::string_view text, int column, int row, std::uint8_t attr) {
  WriteCellsClipped(text, column, row, attr);
  platform::renderer::Present();
}

void DoorStatusLine() {
  // Called once a second while the door waits: when the values and the row
  // are as last drawn, nothing is formatted and nothing is drawn.
  if (drawn.valid && drawn.real_name == DoorDropInfo.RealName && drawn.banner == DoorState.StatusBanner &&
      drawn.node == DoorDropInfo.Node && RowIsAsDrawn()) {
    return;
  }
  // The frame first, so each redraw wipes what a longer earlier value left.
  WriteCellsClipped(FrameText(), 1, 25, kFrameAttr);
  WriteCellsClipped(PadRight(' ', DoorDropInfo.RealName, 22), 3, 25, kTextAttr);
  WriteCellsClipped(DoorState.StatusBanner, 31, 25, kTextAttr);
  WriteCellsClipped("NODE: " + std::to_string(DoorDropInfo.Node), 71, 25, kTextAttr);
  drawn.valid = true;
  drawn.real_name = DoorDropInfo.RealName;
  drawn.banner = DoorState.StatusBanner;
  drawn.node = DoorDropInfo.Node;
  const auto screen = terminal::console::Screen();
  std::copy_n(screen.begin() + kRowStart, terminal::console::kColumns, drawn.row.begin());
  platform::renderer::Present();
}

}  // namespace kavro::door
