#pragma once
// A real terminal emulator (libvterm) standing in for the screen at the far
// end of a byte stream: the sysop's terminal behind a pty, or the caller's
// ANSI terminal behind the socket. Cells read back in the console model's
// terms (CP437 byte, PC colour numbers), so the two can be compared.
//
// The emulator wraps as xterm does: text that fills the last column leaves
// the cursor there until the next character, where the console model has
// already moved to the next row.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kavro::test {

// What the stream's text bytes are.
enum class StreamCharset {
  kUtf8,   // UTF-8 (the renderer with KAVRO_CHARSET=utf8)
  kCp437,  // raw CP437, as a BBS caller's terminal takes it
};

struct ScreenCell {
  std::uint8_t ch = ' ';  // the CP437 byte whose glyph the cell shows (blank: ' ')
  std::uint8_t fg = 7;    // PC colour 0-15; bold on colours 0-7 shows as 8-15
  std::uint8_t bg = 0;    // PC colour 0-15 (0-7 unless the stream used bright backgrounds)
  bool blink = false;
  bool operator==(const ScreenCell&) const = default;
  // As a console attribute byte: fg + 16 * (bg & 7), bit 7 blink.
  std::uint8_t attr() const { return static_cast<std::uint8_t>((fg & 0x0F) | ((bg & 0x07) << 4) | (blink ? 0x80 : 0)); }
};

class VtermScreen {
 public:
  explicit VtermScreen(StreamCharset charset = StreamCharset::kUtf8, int rows = 25, int columns = 80);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  // Bytes as the terminal receives them; may split anywhere.
  void Feed(std::string_view bytes);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  StreamCharset charset() const { return charset_; }

  // 1-based (column, row), as on the console.
  ScreenCell CellAt(int column, int row) const;
  // One row's characters as CP437 bytes.
  std::string RowText(int row) const;
  int CursorColumn() const;
  int CursorRow() const;
  bool CursorVisible() const;

  // What the terminal would send back (answers to status requests), taken.
  std::string TakeReplies();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  StreamCharset charset_;
  int rows_;
  int columns_;
};

// Empty when rows 1..rows of the screen show what the console model holds
// (character, foreground with brightness, background, blink); else the first
// differences, one a line, with the two rows' texts. A model byte is expected
// as the glyph a terminal of the screen's charset shows for it (for raw CP437
// the look-alike the renderer sends for control bytes).
std::string DiffWithConsole(const VtermScreen& screen, int rows, int max_reported = 8);

}  // namespace kavro::test
