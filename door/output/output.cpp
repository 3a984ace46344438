#include "door/output/output.h"

#include <string>

#include "door/output/backtick.h"
#include "door/platform/clock.h"
#include "door/platform/console_renderer.h"
#include "door/run/door_records.h"
#include "door/screen/ansi.h"
#include "door/screen/local_ansi.h"
#include "door/screen/text_codes.h"
#include "door/transport/socket_transport.h"

namespace kavro::door {

void DoorFlush() {
  SocketFlush();
  platform::renderer::Present();
}

void DoorFlushBeforeWaits() {
  [[maybe_unused]] static const bool flushed_before_waits = (platform::SetBeforeWait(DoorFlush), true);
}

void DoorWrite(std::string_view text) {
  DoorFlushBeforeWaits();
  if (text.empty()) return;
  std::string expanded;
  if (text.find('|') != std::string_view::npos) {
    expanded = PipeToAnsi(text);
    text = expanded;
  }
  if (DoorState.BacktickCodes && text.size() >= 2 && text.find('`') != std::string_view::npos) {
    DoorWriteBackticks(text);
    return;
  }
  // The local screen first, so LocalAttr already reflects this text when the
  // next builder reads it.
  if (DoorState.LocalEcho) LocalAnsiWrite(text);
  if (!DoorLocal() && !DoorState.CommDisabled) SocketWrite(text);
}

void DoorWriteLn(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  DoorWrite(line);
}

void DoorWriteLn() { DoorWrite("\r\n"); }

void DoorWriteCentered(std::string_view text) {
  // Measured against the fixed 80-column line; pipe codes count as written.
  const int length = static_cast<int>(DoorState.BacktickCodes ? StripBacktickCodes(text).size() : text.size());
  int column = (80 - length) / 2;
  if (column < 1) column = 1;
  DoorGotoColumn(static_cast<std::uint8_t>(column));
  DoorWrite(text);
}

void DoorClrScr() { DoorWrite(AnsiClrScr()); }
void DoorGotoXY(std::uint8_t x, std::uint8_t y) { DoorWrite(AnsiGotoXY(x, y)); }
void DoorGotoColumn(std::uint8_t column) { DoorWrite(AnsiGotoColumn(column)); }
void DoorCursorDown(std::uint8_t n) { DoorWrite(AnsiCursorDown(n)); }
void DoorCursorLeft(std::uint8_t n) { DoorWrite(AnsiCursorLeft(n)); }
void DoorTextAttr(std::uint8_t attr) { DoorWrite(AnsiTextAttr(attr)); }
void DoorTextColor(std::uint8_t color) { DoorWrite(AnsiForeground(color % 16)); }
void DoorTextBackground(std::uint8_t color) { DoorWrite(AnsiBackground(color % 8)); }

void DoorTextColorBlink(std::uint8_t color, bool blink) {
  DoorWrite(AnsiForeground(color));
  // Built only now: the restated colours must come from LocalAttr after the
  // foreground above has passed through the local screen.
  DoorWrite(AnsiBlink(blink));
}

}  // namespace kavro::door
