#include "door/terminal/key_decoder.h"

#include <array>
#include <span>

namespace kavro::terminal {
namespace {

using State = KeyDecoder::State;

enum class Action : std::uint8_t {
  kPlain,     // the byte is a key
  kStart,     // ESC: a sequence begins
  kCollect,   // one more byte of the sequence
  kDispatch,  // the final byte: look the sequence up
  kGiveUp,    // not a sequence after all: its bytes are keys, this byte starts afresh
};

struct Transition {
  State state;
  std::uint8_t low;
  std::uint8_t high;
  Action action;
  State next;
};

// First matching row wins.
constexpr std::array kTransitions = {
    Transition{State::kGround, 0x1B, 0x1B, Action::kStart, State::kEscape},
    Transition{State::kGround, 0x00, 0xFF, Action::kPlain, State::kGround},
    Transition{State::kEscape, '[', '[', Action::kCollect, State::kCsiEntry},
    Transition{State::kEscape, 'O', 'O', Action::kCollect, State::kSs3},
    Transition{State::kEscape, 0x00, 0xFF, Action::kGiveUp, State::kGround},
    Transition{State::kCsiEntry, '[', '[', Action::kCollect, State::kLinuxFunction},
    Transition{State::kCsiEntry, 0x20, 0x3F, Action::kCollect, State::kCsiParams},
    Transition{State::kCsiEntry, 0x40, 0x7E, Action::kDispatch, State::kGround},
    Transition{State::kCsiEntry, 0x00, 0xFF, Action::kGiveUp, State::kGround},
    Transition{State::kCsiParams, 0x20, 0x3F, Action::kCollect, State::kCsiParams},
    Transition{State::kCsiParams, 0x40, 0x7E, Action::kDispatch, State::kGround},
    Transition{State::kCsiParams, 0x00, 0xFF, Action::kGiveUp, State::kGround},
    Transition{State::kSs3, 0x40, 0x7E, Action::kDispatch, State::kGround},
    Transition{State::kSs3, 0x00, 0xFF, Action::kGiveUp, State::kGround},
    Transition{State::kLinuxFunction, 0x40, 0x7E, Action::kDispatch, State::kGround},
    Transition{State::kLinuxFunction, 0x00, 0xFF, Action::kGiveUp, State::kGround},
};

enum class Intro : std::uint8_t { kCsi, kSs3, kCsiOrSs3, kLinux };

constexpr int kAnyNumber = -1;  // letters: parameters are modifiers, ignored

struct KeyRow {
  Intro intro;
  int number;  // first parameter of ESC [ n ~
  char final_byte;
  std::uint8_t scan_code;
};

// clang-format off
constexpr std::array kKeys = {
    KeyRow{Intro::kCsiOrSs3, kAnyNumber, 'A', 72},  // up
    KeyRow{Intro::kCsiOrSs3, kAnyNumber, 'B', 80},  // down
    KeyRow{Intro::kCsiOrSs3, kAnyNumber, 'C', 77},  // right
    KeyRow{Intro::kCsiOrSs3, kAnyNumber, 'D', 75},  // left
    KeyRow{Intro::kCsiOrSs3, kAnyNumber, 'H', 71},  // Home
    KeyRow{Intro::kCsiOrSs3, kAnyNumber, 'F', 79},  // End
    KeyRow{Intro::kCsiOrSs3, kAnyNumber, 'P', 59},  // F1
    KeyRow{Intro::kCsiOrSs3, kAnyNumber, 'Q', 60},  // F2
    KeyRow{Intro::kCsiOrSs3, kAnyNumber, 'R', 61},  // F3
    KeyRow{Intro::kCsiOrSs3, kAnyNumber, 'S', 62},  // F4
    KeyRow{Intro::kCsi, 1, '~', 71},                // Home
    KeyRow{Intro::kCsi, 2, '~', 82},                // Ins
    KeyRow{Intro::kCsi, 3, '~', 83},                // Del
    KeyRow{Intro::kCsi, 4, '~', 79},                // End
    KeyRow{Intro::kCsi, 5, '~', 73},                // PgUp
    KeyRow{Intro::kCsi, 6, '~', 81},                // PgDn
    KeyRow{Intro::kCsi, 7, '~', 71},                // Home (rxvt)
    KeyRow{Intro::kCsi, 8, '~', 79},                // End (rxvt)
    KeyRow{Intro::kCsi, 11, '~', 59},               // F1
    KeyRow{Intro::kCsi, 12, '~', 60},
    KeyRow{Intro::kCsi, 13, '~', 61},
    KeyRow{Intro::kCsi, 14, '~', 62},
    KeyRow{Intro::kCsi, 15, '~', 63},               // F5
    KeyRow{Intro::kCsi, 17, '~', 64},               // F6
    KeyRow{Intro::kCsi, 18, '~', 65},
    KeyRow{Intro::kCsi, 19, '~', 66},
    KeyRow{Intro::kCsi, 20, '~', 67},
    KeyRow{Intro::kCsi, 21, '~', 68},               // F10
    KeyRow{Intro::kLinux, kAnyNumber, 'A', 59},     // F1 (Linux console)
    KeyRow{Intro::kLinux, kAnyNumber, 'B', 60},
    KeyRow{Intro::kLinux, kAnyNumber, 'C', 61},
    KeyRow{Intro::kLinux, kAnyNumber, 'D', 62},
    KeyRow{Intro::kLinux, kAnyNumber, 'E', 63},     // F5
};
// clang-format on

// The caller's terminal: only the cursor keys matter to a door, in every
// form a terminal sends them.
constexpr std::array kCallerKeys = {
    KeyRow{Intro::kCsiOrSs3, kAnyNumber, 'A', 72},  // up
    KeyRow{Intro::kCsiOrSs3, kAnyNumber, 'B', 80},  // down
    KeyRow{Intro::kCsiOrSs3, kAnyNumber, 'C', 77},  // right
    KeyRow{Intro::kCsiOrSs3, kAnyNumber, 'D', 75},  // left
};

// A plain byte the sysop's console gives as another key.
struct PlainRow {
  std::uint8_t byte;
  Key key;
};

constexpr std::array kSysopPlain = {
    PlainRow{0x00, {3, true}},   // Ctrl-@: the PC's extended key 3
    PlainRow{0x7F, {8, false}},  // Backspace on Linux terminals: the PC's Backspace
};

// A sequence longer than any key's is junk; dropping it keeps the buffer bounded.
constexpr std::size_t kMaxSequence = 16;

bool Matches(Intro row, Intro seen) {
  return row == seen || (row == Intro::kCsiOrSs3 && (seen == Intro::kCsi || seen == Intro::kSs3));
}

// First decimal parameter of a CSI sequence ("ESC [ 15 ; 2 ~" -> 15); 0 if none.
int FirstNumber(std::string_view sequence) {
  int n = 0;
  for (std::size_t i = 2; i < sequence.size() && sequence[i] >= '0' && sequence[i] <= '9' && n < 1000; ++i) {
    n = n * 10 + (sequence[i] - '0');
  }
  return n;
}

Key PlainKey(KeySet set, std::uint8_t byte) {
  if (set == KeySet::kSysopConsole) {
    for (const PlainRow& row : kSysopPlain) {
      if (row.byte == byte) return row.key;
    }
  }
  return {byte, false};
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, Millis now) {
  Expire(now);
  for (char c : bytes) Step(static_cast<std::uint8_t>(c));
  if (!bytes.empty()) last_byte_at_ = now;
}

void KeyDecoder::Expire(Millis now) {
  if (state_ != State::kGround && now >= last_byte_at_ + WaitMs()) GiveUp();
}

void KeyDecoder::Flush() {
  if (state_ != State::kGround) GiveUp();
}

void KeyDecoder::Clear() {
  state_ = State::kGround;
  pending_.clear();
  keys_.clear();
  pending_scan_.reset();
}

std::optional<Millis> KeyDecoder::Deadline() const {
  if (state_ == State::kGround) return std::nullopt;
  return last_byte_at_ + WaitMs();
}

std::optional<Key> KeyDecoder::PopDecoded() {
  if (pending_scan_) {
    const Key key{*pending_scan_, true};
    pending_scan_.reset();
    return key;
  }
  if (keys_.empty()) return std::nullopt;
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

std::uint8_t KeyDecoder::PopKey() {
  if (pending_scan_) return PopDecoded()->code;
  if (keys_.empty()) return 0;
  const Key key = keys_.front();
  keys_.pop_front();
  if (key.extended) pending_scan_ = key.code;
  return key.extended ? 0 : key.code;
}

void KeyDecoder::Step(std::uint8_t byte) {
  for (const Transition& t : kTransitions) {
    if (t.state != state_ || byte < t.low || byte > t.high) continue;
    switch (t.action) {
      case Action::kPlain: keys_.push_back(PlainKey(set_, byte)); break;
      case Action::kStart: pending_.assign(1, static_cast<char>(byte)); break;
      case Action::kCollect:
        // Past the longest key the bytes are not kept, only followed to the
        // final byte, so the tail of a junk sequence never comes out as keys.
        if (pending_.size() < kMaxSequence) pending_ += static_cast<char>(byte);
        break;
      case Action::kDispatch:
        pending_ += static_cast<char>(byte);
        Dispatch(byte);
        break;
      case Action::kGiveUp:
        GiveUp();
        Step(byte);
        return;
    }
    state_ = t.next;
    return;
  }
}

void KeyDecoder::Dispatch(std::uint8_t final_byte) {
  if (pending_.size() > kMaxSequence) {
    pending_.clear();
    return;
  }
  Intro intro = Intro::kCsi;
  if (state_ == State::kSs3) intro = Intro::kSs3;
  if (state_ == State::kLinuxFunction) intro = Intro::kLinux;
  const int number = intro == Intro::kCsi ? FirstNumber(pending_) : kAnyNumber;
  const std::span<const KeyRow> rows =
      set_ == KeySet::kCaller ? std::span<const KeyRow>(kCallerKeys) : std::span<const KeyRow>(kKeys);
  for (const KeyRow& key : rows) {
    if (!Matches(key.intro, intro) || key.final_byte != static_cast<char>(final_byte)) continue;
    if (key.number != kAnyNumber && key.number != number) continue;
    keys_.push_back({key.scan_code, true});
    break;
  }
  pending_.clear();  // a sequence no key is known for is dropped
}

void KeyDecoder::GiveUp() {
  const std::string bytes = std::move(pending_);
  pending_.clear();
  const State broken_in = state_;
  state_ = State::kGround;
  if (bytes.size() >= kMaxSequence) return;  // junk, not typing
  // A caller's ESC [ is a control sequence whatever follows: none of its
  // bytes is a key. ESC and ESC O may be typed (Escape, Alt+O).
  if (set_ == KeySet::kCaller && broken_in != State::kEscape && broken_in != State::kSs3) return;
  for (char c : bytes) keys_.push_back({static_cast<std::uint8_t>(c), false});
}

}  // namespace kavro::terminal
