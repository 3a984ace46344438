#include "door/screen/local_ansi.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "door/screen/ansi.h"
#include "door/terminal/console.h"

namespace kavro::door {

namespace console = terminal::console;

namespace {

enum class ParserState { Plain, Escape, Params };

// Module state, one record so that a reset is an assignment.
// ansi_params[0] is a placeholder that is never read; the parameters of the
// current sequence follow it.
struct LocalAnsiState {
  ParserState parser_state = ParserState::Plain;
  std::string param_digits;
  std::vector<std::int32_t> ansi_params{0};
  std::uint8_t saved_column = 1;
  std::uint8_t saved_row = 1;
  std::uint8_t saved_attr = 0x07;
  // The plain run gathered during one LocalAnsiWrite call.
  std::string pending_run;
};

LocalAnsiState state;

void FlushRun() {
  if (state.pending_run.empty()) return;
  console::WriteText(state.pending_run);
  state.pending_run.clear();
}

// Digits that do not fit a signed 32-bit value make the parameter 0.
void CloseParam() {
  const std::string& digits = state.param_digits;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) value = 0;
  state.ansi_params.push_back(value);
  state.param_digits.assign(1, '0');
}

// Transition actions.
void OnPlainByte(char c) { state.pending_run += c; }
void OnEscape(char) { FlushRun(); }
void OnDrop(char) {}
void OnBeginParams(char) {
  state.param_digits.assign(1, '0');
  state.ansi_params.resize(1);
}
void OnDigit(char c) { state.param_digits += c; }
void OnSeparator(char) { CloseParam(); }
void OnFinal(char c) {
  CloseParam();
  LocalAnsiCommand(c);
}

struct Transition {
  std::uint8_t first;
  std::uint8_t last;
  void (*action)(char);
  ParserState next;
};

// Rows are tried in order; the last row of each state catches every byte.
constexpr Transition kPlain[] = {
    {0x1B, 0x1B, OnEscape, ParserState::Escape},
    {0x00, 0xFF, OnPlainByte, ParserState::Plain},
};
constexpr Transition kEscape[] = {
    {'[', '[', OnBeginParams, ParserState::Params},
    {0x00, 0xFF, OnDrop, ParserState::Plain},  // the ESC and this byte are both lost
};
// clang-format off
constexpr Transition kParams[] = {
    {' ', ' ', OnDrop, ParserState::Params},
    {'<', '?', OnDrop, ParserState::Params},  // < = > ?
    {'0', '9', OnDigit, ParserState::Params},
    {';', ';', OnSeparator, ParserState::Params},
    {0x00, 0xFF, OnFinal, ParserState::Plain},  // a second ESC ends the sequence too
};
// clang-format on

std::span<const Transition> TransitionsOf(ParserState parser) {
  switch (parser) {
    case ParserState::Plain: return kPlain;
    case ParserState::Escape: return kEscape;
    case ParserState::Params: return kParams;
  }
  return kPlain;
}

std::int32_t Param(std::size_t index) { return index < state.ansi_params.size() ? state.ansi_params[index] : 0; }

// Positions in 64 bits: a parameter may be as large as 2^31 - 1.
void GotoClamped(std::int64_t column, std::int64_t row) {
  const std::int64_t width = console::WindowWidth();
  const std::int64_t height = console::WindowHeight();
  console::GotoXY(static_cast<int>(std::clamp<std::int64_t>(column, 1, width)),
                  static_cast<int>(std::clamp<std::int64_t>(row, 1, height)));
}

void SelectGraphicRendition(std::int32_t value) {
  const std::uint8_t attr = console::Attr();
  switch (value) {
    case 0: console::NormalAttr(); return;
    case 1: console::SetAttr(attr | 0x08); return;
    case 5:
    case 6: console::SetAttr(attr | 0x80); return;
    case 7:
    case 27: console::SetAttr(static_cast<std::uint8_t>(((attr & 0x70) >> 4) | ((attr & 0x07) << 4))); return;
    case 8:
      state.saved_attr = attr;
      console::SetAttr(0x00);
      return;
    case 22: console::SetAttr(attr & 0x77); return;
    case 25: console::SetAttr(attr & 0x7F); return;
    case 28: console::SetAttr(state.saved_attr); return;
    default: break;
  }
  if (value >= 30 && value <= 37) {
    const std::uint8_t bright = (attr & 0x08) ? 8 : 0;
    console::SetForeground(static_cast<std::uint8_t>(AnsiColorMap[value - 30] + bright));
  } else if (value >= 40 && value <= 47) {
    console::SetBackground(AnsiColorMap[value - 40]);
  }
}

}  // namespace

void LocalAnsiWrite(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    for (const Transition& row : TransitionsOf(state.parser_state)) {
      if (byte < row.first || byte > row.last) continue;
      row.action(c);
      state.parser_state = row.next;
      break;
    }
  }
  FlushRun();
}

void LocalAnsiCommand(char final_char) {
  const std::int64_t p1 = Param(1);
  const std::int64_t n = std::max<std::int64_t>(1, p1);
  const std::int64_t column = console::CursorColumn();
  const std::int64_t row = console::CursorRow();
  switch (final_char) {
    case 'A': GotoClamped(column, row - n); break;
    case 'B': GotoClamped(column, row + n); break;
    case 'C': GotoClamped(column + n, row); break;
    case 'D': GotoClamped(column - n, row); break;
    case 'E': GotoClamped(1, row + n); break;
    case 'F': GotoClamped(1, row - n); break;
    case 'G':
      if (n <= console::WindowWidth()) console::GotoXY(static_cast<int>(n), static_cast<int>(row));
      break;
    case 'H':
    case 'f': {
      // The console ignores a target outside the window, so mod 256 can land nowhere.
      const std::int64_t target_row = std::max<std::int64_t>(1, Param(1)) % 256;
      const std::int64_t target_column = std::max<std::int64_t>(1, Param(2)) % 256;
      console::GotoXY(static_cast<int>(target_column), static_cast<int>(target_row));
      break;
    }
    case 'J':
      if (p1 == 2) console::ClearWindow();
      break;
    case 'K':
      if (p1 == 0) console::ClearToEndOfLine();
      break;
    case 'L':
    case 'M': {
      // More lines than the window holds change nothing further.
      const std::int64_t times = std::min<std::int64_t>(n, console::WindowHeight());
      for (std::int64_t i = 0; i < times; ++i) {
        if (final_char == 'L') {
          console::InsertLine();
        } else {
          console::DeleteLine();
        }
      }
      break;
    }
    case 'h':
      if (p1 == 25) console::CursorOn();
      break;
    case 'l':
      if (p1 == 25) console::CursorOff();
      break;
    case 'm':
      for (std::size_t i = 1; i < state.ansi_params.size(); ++i) {
        SelectGraphicRendition(state.ansi_params[i]);
      }
      break;
    case 's':
      state.saved_column = static_cast<std::uint8_t>(column);
      state.saved_row = static_cast<std::uint8_t>(row);
      break;
    case 'u': console::GotoXY(state.saved_column, state.saved_row); break;
    default: break;  // S, T, n and everything unknown: swallowed
  }
}

std::uint8_t LocalAttr() { return console::Attr(); }

void LocalAnsiReset() { state = {}; }

}  // namespace kavro::door
