#include "door/platform/console_renderer.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/platform/console.h"
#include "door/platform/cp437.h"
#include "door/platform/signals.h"

namespace kavro::platform::renderer {
namespace {

using console::Cell;
using console::kColumns;
using console::kRows;

enum class Target { kUndecided, kNone, kHostTerminal, kCallerOnStdio, kTestDescriptor };

// What the host terminal shows, as far as this module knows: the diff base.
struct State {
  Target target = Target::kUndecided;
  int fd = STDOUT_FILENO;
  Charset charset = Charset::kCp437;
  bool exit_hook = false;
  bool drawn = false;     // the first full frame went out; `shown` is valid
  bool restored = false;  // the terminal was put back; draw no more
  bool broken = false;    // a write failed for good: the terminal is gone
  std::uint64_t presented_revision = 0;
  std::array<Cell, kColumns * kRows> shown{};
  int caret_column = 0;  // 0: unknown, the next move is absolute
  int caret_row = 0;
  int pen = -1;  // attribute of the terminal's pen; -1 unknown
  int caret_visible = -1;  // -1 unknown
  std::string out;
};

State state;

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (EqualsNoCase(text.substr(i, part.size()), part)) return true;
  }
  return false;
}

std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

void RestoreAtExit() { Restore(); }

void Activate(Target target, int fd, Charset charset) {
  state.target = target;
  state.fd = fd;
  state.charset = charset;
  state.drawn = false;
  state.restored = false;
  state.broken = false;
  if (target != Target::kNone && !state.exit_hook) {
    state.exit_hook = true;
    std::atexit(RestoreAtExit);
  }
}

// --- Building the update -------------------------------------------------

void AppendNumber(int n) { state.out += std::to_string(n); }

void MoveCaret(int column, int row) {
  if (state.caret_row == row && state.caret_column == column) return;
  if (state.caret_row == row && state.caret_column > 0) {
    const int delta = column - state.caret_column;
    state.out += "\x1b[";
    AppendNumber(delta > 0 ? delta : -delta);
    state.out += delta > 0 ? 'C' : 'D';
  } else {
    state.out += "\x1b[";
    AppendNumber(row);
    state.out += ';';
    AppendNumber(column);
    state.out += 'H';
  }
  state.caret_column = column;
  state.caret_row = row;
}

constexpr std::array<char, 8> kAnsiDigit = {'0', '4', '2', '6', '1', '5', '3', '7'};  // PC colour -> ANSI

// Bright foreground is sent as bold so that 16-colour CP437 terminals show it.
// Bold and blink are only ever switched off by a full reset, which every
// ANSI terminal understands.
void SetPen(std::uint8_t attr) {
  if (state.pen == attr) return;
  const bool bold = attr & 0x08;
  const bool blink = attr & 0x80;
  const char fg = kAnsiDigit[attr & 0x07];
  const char bg = kAnsiDigit[(attr >> 4) & 0x07];
  std::string parts;
  auto add = [&parts](std::string_view p) {
    if (!parts.empty()) parts += ';';
    parts += p;
  };
  const int old = state.pen;
  if (old < 0 || ((old & 0x08) && !bold) || ((old & 0x80) && !blink)) {
    add("0");
    if (bold) add("1");
    if (blink) add("5");
    add(std::string{'3', fg});
    add(std::string{'4', bg});
  } else {
    if (bold && !(old & 0x08)) add("1");
    if (blink && !(old & 0x80)) add("5");
    if ((old & 0x07) != (attr & 0x07)) add(std::string{'3', fg});
    if (((old >> 4) & 0x07) != ((attr >> 4) & 0x07)) add(std::string{'4', bg});
  }
  state.out += "\x1b[";
  state.out += parts;
  state.out += 'm';
  state.pen = attr;
}

// One glyph at the caret; the caret moves one cell right, or becomes unknown
// where terminals disagree (after the last column, after a raw control byte).
void PutGlyph(const Cell& cell, int column) {
  SetPen(cell.attr);
  if (state.charset == Charset::kUtf8) {
    cp437::AppendUtf8(cp437::ToUnicode(cell.ch), state.out);
  } else {
    state.out += static_cast<char>(cp437::SafeByte(cell.ch));
  }
  const bool raw_control = state.charset == Charset::kCp437 && cp437::IsRawControl(cell.ch);
  if (column >= kColumns || raw_control) {
    state.caret_column = state.caret_row = 0;
  } else {
    state.caret_column = column + 1;
  }
}

void DrawCell(const Cell& cell, int column, int row) {
  MoveCaret(column, row);
  PutGlyph(cell, column);
}

// Printing into the bottom-right cell makes some terminals scroll. Print it
// one cell to the left and push it into place by inserting a blank before it,
// then draw the cell on its left again.
void DrawBottomRight(std::span<const Cell> screen) {
  const std::size_t last = screen.size() - 1;
  DrawCell(screen[last], kColumns - 1, kRows);
  MoveCaret(kColumns - 1, kRows);
  state.out += "\x1b[@";
  DrawCell(screen[last - 1], kColumns - 1, kRows);
  state.shown[last] = screen[last];
  state.shown[last - 1] = screen[last - 1];
}

void BuildUpdate() {
  std::span<const Cell> screen = console::Screen();
  if (!state.drawn) {
    // Start from a known terminal: every cell is drawn below.
    state.out += "\x1b[0m\x1b[2J\x1b[H";
    state.pen = -1;
    state.caret_column = state.caret_row = 1;
    state.caret_visible = -1;
  }
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const std::size_t i = static_cast<std::size_t>((row - 1) * kColumns + column - 1);
      if (state.drawn && state.shown[i] == screen[i]) continue;
      if (row == kRows && column == kColumns) {
        DrawBottomRight(screen);
      } else {
        DrawCell(screen[i], column, row);
        state.shown[i] = screen[i];
      }
    }
  }
  state.drawn = true;
  MoveCaret(console::AbsoluteCursorColumn(), console::AbsoluteCursorRow());
  const int visible = console::CursorVisible() ? 1 : 0;
  if (state.caret_visible != visible) {
    state.out += visible ? "\x1b[?25h" : "\x1b[?25l";
    state.caret_visible = visible;
  }
}

// --- Sending ---------------------------------------------------------------

// Once a termination signal has come, a reader who stopped reading must not
// hold the way out (putting the terminal back still writes): a write that
// would block counts as a terminal gone.
bool MayWriteNow() {
  if (!TerminationRequested()) return true;
  pollfd p{state.fd, POLLOUT, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLOUT) != 0;
}

void Send() {
  std::size_t done = 0;
  while (done < state.out.size()) {
    if (!MayWriteNow()) {
      state.broken = true;
      break;
    }
    const ssize_t n = write(state.fd, state.out.data() + done, state.out.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{state.fd, POLLOUT, 0};
      if (poll(&p, 1, 1000) > 0) continue;
    }
    state.broken = true;  // EPIPE, EIO, a stalled reader: nobody is watching any more
    break;
  }
  state.out.clear();
}

bool Drawing() {
  return state.target != Target::kNone && state.target != Target::kUndecided && !state.broken &&
         !state.restored;
}

}  // namespace

Charset ChooseCharset(bool caller_on_stdio) {
  const std::string_view forced = Env("KAVRO_CHARSET");
  if (EqualsNoCase(forced, "utf8") || EqualsNoCase(forced, "utf-8")) return Charset::kUtf8;
  if (EqualsNoCase(forced, "cp437")) return Charset::kCp437;
  if (caller_on_stdio) return Charset::kCp437;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const std::string_view locale = Env(name);
    if (locale.empty()) continue;
    return ContainsNoCase(locale, "utf-8") || ContainsNoCase(locale, "utf8") ? Charset::kUtf8
                                                                            : Charset::kCp437;
  }
  return Charset::kCp437;
}

void UseHostTerminal() {
  if (isatty(STDOUT_FILENO)) {
    Activate(Target::kHostTerminal, STDOUT_FILENO, ChooseCharset(false));
  } else {
    Activate(Target::kNone, STDOUT_FILENO, ChooseCharset(false));
  }
}

void UseCallerOnStdio() { Activate(Target::kCallerOnStdio, STDOUT_FILENO, ChooseCharset(true)); }

void UseDescriptorForTests(int fd, Charset charset) { Activate(Target::kTestDescriptor, fd, charset); }

void Disable() {
  Restore();
  state.target = Target::kNone;
}

bool Active() {
  if (state.target == Target::kUndecided) return isatty(STDOUT_FILENO) != 0;
  return Drawing();
}

Charset CurrentCharset() {
  if (state.target == Target::kUndecided) return ChooseCharset(false);
  return state.charset;
}

void Present() {
  if (state.target == Target::kUndecided) UseHostTerminal();
  if (!Drawing()) return;
  if (state.drawn && console::Revision() == state.presented_revision) return;
  state.presented_revision = console::Revision();
  BuildUpdate();
  Send();
}

void Restore() {
  if (!Drawing() || !state.drawn) return;
  Present();
  // Colours off, caret shown, and a fresh line below the door's screen for
  // whatever the terminal shows next.
  state.out += "\x1b[0m\x1b[?25h";
  state.caret_column = state.caret_row = 0;
  MoveCaret(1, kRows);
  state.out += "\r\n";
  Send();
  state.restored = true;
}

}  // namespace kavro::platform::renderer
