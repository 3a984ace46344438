// Placeholder: not built yet.
#include "door/platform/console.h"

namespace kavro::platform::console {
// Every call that writes or sets drops its arguments, and every query answers with a zero value:
// 0, false or a default Cell. Nothing is remembered between calls, so their order has no effect.
// The status line and the renderer work on terminal::console instead, not on this namespace.
void WriteText(std::string_view text) {}
void WriteLine(std::string_view text) {}
int CursorColumn() { return {}; }
int CursorRow() { return {}; }
int WindowWidth() { return {}; }
int WindowHeight() { return {}; }
void GotoXY(int column, int row) {}
void SetWindow(int left, int top, int right, int bottom) {}
void ClearWindow() {}
void ClearToEndOfLine() {}
void InsertLine() {}
void DeleteLine() {}
void CursorOn() {}
void CursorOff() {}
bool CursorVisible() { return {}; }
std::uint8_t Attr() { return {}; }
void SetAttr(std::uint8_t attr) {}
void SetForeground(std::uint8_t color) {}
void SetBackground(std::uint8_t color) {}
void NormalAttr() {}
void WriteCells(std::string_view text, int column, int row, std::uint8_t attr) {}
Cell CellAt(int column, int row) { return {}; }
int AbsoluteCursorColumn() { return {}; }
int AbsoluteCursorRow() { return {}; }
void Reset() {}
}  // namespace kavro::platform::console
