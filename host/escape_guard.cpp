#include "host/escape_guard.h"

#include <array>
#include <cstdint>
#include <span>

namespace kavro::host {

namespace {

using State = EscapeGuard::State;

constexpr char kEsc = '\x1b';
constexpr char kCan = '\x18';

// What a byte does: passed on, held (an ESC whose meaning the next byte
// tells), or dropped. Where the guard leaves an escape without passing it
// on, CAN goes to libvterm instead: whatever it was in, it is back in text,
// where the guard is.
enum class Act {
  kPass,
  kHoldEscape,      // not passed yet: ESC
  kPassEscape,      // the held ESC, then this byte
  kCountOrDrop,     // a separator: passed while under the limit, else the rest is surplus
  kCancel,          // CAN in place of the escape and this byte
  kCancelThenPass,  // CAN in place of the escape, then this byte
  kDrop,
};

struct Transition {
  std::uint8_t first;
  std::uint8_t last;
  Act act;
  State next;
};

// Rows are tried in order; the last row of each state catches every byte.
// CAN and SUB end any sequence or string, as on a terminal.
// clang-format off
constexpr Transition kText[] = {
    {0x1B, 0x1B, Act::kHoldEscape, State::kEscape},
    {0x00, 0xFF, Act::kPass, State::kText},
};
constexpr Transition kEscape[] = {
    {'[', '[', Act::kPassEscape, State::kSequence},
    {'P', 'P', Act::kCancel, State::kString},  // DCS
    {'X', 'X', Act::kCancel, State::kString},  // SOS
    {'^', '_', Act::kCancel, State::kString},  // PM, APC
    {']', ']', Act::kCancel, State::kOsc},
    {0x1B, 0x1B, Act::kHoldEscape, State::kEscape},  // the first ESC counts for nothing
    {0x18, 0x18, Act::kPass, State::kText},
    {0x1A, 0x1A, Act::kPass, State::kText},
    {0x20, 0x2F, Act::kPassEscape, State::kIntermediates},
    {0x30, 0x7E, Act::kPassEscape, State::kText},
    // A control, DEL or a byte past ASCII: libvterm would act on it and stay
    // in the escape, where a later '[' opens a sequence.
    {0x00, 0xFF, Act::kCancelThenPass, State::kText},
};
// The escape and its intermediates are passed: libvterm is in the escape,
// and reads an opening byte after intermediates as one too.
constexpr Transition kIntermediates[] = {
    {0x20, 0x2F, Act::kPass, State::kIntermediates},
    {'[', '[', Act::kCancel, State::kText},
    {'P', 'P', Act::kCancel, State::kText},
    {'X', 'X', Act::kCancel, State::kText},
    {'^', '_', Act::kCancel, State::kText},
    {']', ']', Act::kCancel, State::kText},
    {0x30, 0x7E, Act::kPass, State::kText},  // the final byte
    {0x18, 0x18, Act::kPass, State::kText},
    {0x1A, 0x1A, Act::kPass, State::kText},
    {0x1B, 0x1B, Act::kHoldEscape, State::kEscape},
    {0x00, 0xFF, Act::kPass, State::kIntermediates},  // controls are acted on inside
};
constexpr Transition kSequence[] = {
    {';', ';', Act::kCountOrDrop, State::kSequence},
    {':', ':', Act::kCountOrDrop, State::kSequence},
    {0x40, 0x7E, Act::kPass, State::kText},  // the final byte
    {0x18, 0x18, Act::kPass, State::kText},
    {0x1A, 0x1A, Act::kPass, State::kText},
    {0x1B, 0x1B, Act::kHoldEscape, State::kEscape},
    {0x00, 0xFF, Act::kPass, State::kSequence},  // digits, leaders, intermediates, controls
};
constexpr Transition kSurplus[] = {
    {0x30, 0x3F, Act::kDrop, State::kSurplus},  // further parameters
    {0x40, 0x7E, Act::kPass, State::kText},
    {0x18, 0x18, Act::kPass, State::kText},
    {0x1A, 0x1A, Act::kPass, State::kText},
    {0x1B, 0x1B, Act::kHoldEscape, State::kEscape},
    {0x00, 0xFF, Act::kPass, State::kSurplus},
};
constexpr Transition kString[] = {
    {0x18, 0x18, Act::kDrop, State::kText},
    {0x1A, 0x1A, Act::kDrop, State::kText},
    {0x1B, 0x1B, Act::kHoldEscape, State::kEscape},  // ST is ESC backslash
    {0x00, 0xFF, Act::kDrop, State::kString},
};
constexpr Transition kOsc[] = {
    {0x07, 0x07, Act::kDrop, State::kText},  // an OSC may also end with BEL
    {0x18, 0x18, Act::kDrop, State::kText},
    {0x1A, 0x1A, Act::kDrop, State::kText},
    {0x1B, 0x1B, Act::kHoldEscape, State::kEscape},
    {0x00, 0xFF, Act::kDrop, State::kOsc},
};
// clang-format on

std::span<const Transition> TransitionsOf(State state) {
  switch (state) {
    case State::kText: return kText;
    case State::kEscape: return kEscape;
    case State::kIntermediates: return kIntermediates;
    case State::kSequence: return kSequence;
    case State::kSurplus: return kSurplus;
    case State::kString: return kString;
    case State::kOsc: return kOsc;
  }
  return kText;
}

constexpr int kStates = static_cast<int>(State::kOsc) + 1;

// The tables above laid out by byte, once: each byte's row in one look.
struct Cell {
  Act act;
  State next;
};
using Lookup = std::array<std::array<Cell, 256>, kStates>;

const Lookup& ByByte() {
  static const Lookup lookup = [] {
    Lookup l{};
    for (int s = 0; s < kStates; ++s) {
      const auto rows = TransitionsOf(static_cast<State>(s));
      for (int b = 0; b < 256; ++b) {
        const Transition* found = &rows.back();
        for (const Transition& row : rows) {
          if (b >= row.first && b <= row.last) {
            found = &row;
            break;
          }
        }
        l[static_cast<std::size_t>(s)][static_cast<std::size_t>(b)] = {found->act, found->next};
      }
    }
    return l;
  }();
  return lookup;
}

}  // namespace

void EscapeGuard::Filter(std::string_view bytes, std::string& out) {
  const Lookup& lookup = ByByte();
  // Bytes passed on as they came gather in one run, appended at once.
  std::size_t run_from = 0;
  auto flush = [&](std::size_t to) { out.append(bytes.substr(run_from, to - run_from)); };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Text is most of what a door writes: on to the next escape.
    if (state_ == State::kText) {
      i = bytes.find(kEsc, i);
      if (i == std::string_view::npos) break;
    }
    const Cell cell = lookup[static_cast<std::size_t>(state_)][static_cast<std::uint8_t>(bytes[i])];
    State next = cell.next;
    switch (cell.act) {
      case Act::kPass: break;
      case Act::kHoldEscape:
      case Act::kDrop:
        flush(i);
        run_from = i + 1;
        break;
      case Act::kPassEscape:
        flush(i);
        out += kEsc;
        run_from = i;
        separators_ = 0;
        break;
      case Act::kCancel:
        flush(i);
        out += kCan;
        run_from = i + 1;
        break;
      case Act::kCancelThenPass:
        flush(i);
        out += kCan;
        run_from = i;
        break;
      case Act::kCountOrDrop:
        if (++separators_ >= kMaxSequenceParameters) {
          flush(i);
          run_from = i + 1;
          next = State::kSurplus;
        }
        break;
    }
    state_ = next;
  }
  flush(bytes.size());
}

}  // namespace kavro::host
