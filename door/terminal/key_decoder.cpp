#include "door/terminal/key_decoder.h"

#include <array>
#include <span>
#include <string_view>

namespace kavro::terminal {
namespace {

constexpr int kAnyNumber = -1;  // letters: parameters are modifiers, ignored

struct KeyRow {
  EscapeIntroducer intro;
  bool csi_or_ss3;  // either introducer will do
  int number;       // first parameter of ESC [ n ~
  char final_byte;
  std::uint8_t scan_code;
};

constexpr KeyRow Letter(char final_byte, std::uint8_t scan_code) {
  return {EscapeIntroducer::kCsi, true, kAnyNumber, final_byte, scan_code};
}
constexpr KeyRow Tilde(int number, std::uint8_t scan_code) {
  return {EscapeIntroducer::kCsi, false, number, '~', scan_code};
}
constexpr KeyRow LinuxF(char final_byte, std::uint8_t scan_code) {
  return {EscapeIntroducer::kLinuxFunctionKey, false, kAnyNumber, final_byte, scan_code};
}

// clang-format off
constexpr std::array kKeys = {
    Letter('A', 72),  // up
    Letter('B', 80),  // down
    Letter('C', 77),  // right
    Letter('D', 75),  // left
    Letter('H', 71),  // Home
    Letter('F', 79),  // End
    Letter('P', 59),  // F1
    Letter('Q', 60),  // F2
    Letter('R', 61),  // F3
    Letter('S', 62),  // F4
    Tilde(1, 71),     // Home
    Tilde(2, 82),     // Ins
    Tilde(3, 83),     // Del
    Tilde(4, 79),     // End
    Tilde(5, 73),     // PgUp
    Tilde(6, 81),     // PgDn
    Tilde(7, 71),     // Home (rxvt)
    Tilde(8, 79),     // End (rxvt)
    Tilde(11, 59),    // F1
    Tilde(12, 60),
    Tilde(13, 61),
    Tilde(14, 62),
    Tilde(15, 63),    // F5
    Tilde(17, 64),    // F6
    Tilde(18, 65),
    Tilde(19, 66),
    Tilde(20, 67),
    Tilde(21, 68),    // F10
    LinuxF('A', 59),  // F1 (Linux console)
    LinuxF('B', 60),
    LinuxF('C', 61),
    LinuxF('D', 62),
    LinuxF('E', 63),  // F5
};
// clang-format on

// The caller's terminal: only the cursor keys matter to a door, in every
// form a terminal sends them.
constexpr std::array kCallerKeys = {Letter('A', 72), Letter('B', 80), Letter('C', 77), Letter('D', 75)};

// A plain byte the sysop's console gives as another key.
struct PlainRow {
  std::uint8_t byte;
  Key key;
};

constexpr std::array kSysopPlain = {
    PlainRow{0x00, {3, true}},   // Ctrl-@: the PC's extended key 3
    PlainRow{0x7F, {8, false}},  // Backspace on Linux terminals: the PC's Backspace
};

// A key's parameters are decimal numbers and semicolons (a modifier), no more.
bool KeyParameters(std::string_view params) {
  return params.find_first_not_of("0123456789;") == std::string_view::npos;
}

// First decimal parameter ("15;2" -> 15); 0 if none.
int FirstNumber(std::string_view params) {
  int n = 0;
  for (std::size_t i = 0; i < params.size() && params[i] >= '0' && params[i] <= '9' && n < 1000; ++i) {
    n = n * 10 + (params[i] - '0');
  }
  return n;
}

bool Matches(const KeyRow& row, EscapeIntroducer seen) {
  if (row.csi_or_ss3) return seen == EscapeIntroducer::kCsi || seen == EscapeIntroducer::kSs3;
  return row.intro == seen;
}

// The scan code of a complete control sequence; 0 when it is no key.
std::uint8_t ScanCode(KeySet set, const EscapeToken& token) {
  if (token.bytes.size() > kLongestKeySequence || token.Malformed() || !token.Intermediates().empty()) return 0;
  const std::string_view params = token.Parameters();
  if (!KeyParameters(params)) return 0;
  const EscapeIntroducer intro = token.Introducer();
  const int number = intro == EscapeIntroducer::kCsi ? FirstNumber(params) : kAnyNumber;
  const std::span<const KeyRow> rows =
      set == KeySet::kCaller ? std::span<const KeyRow>(kCallerKeys) : std::span<const KeyRow>(kKeys);
  for (const KeyRow& row : rows) {
    if (!Matches(row, intro) || row.final_byte != static_cast<char>(token.Final())) continue;
    if (row.number != kAnyNumber && row.number != number) continue;
    return row.scan_code;
  }
  return 0;
}

// Whether the bytes of a sequence cut short were typed, and so are keys.
bool CutIsTyping(KeySet set, const EscapeToken& cut) {
  // As long as the longest key: junk, which no key's byte could finish.
  if (cut.bytes.size() >= kLongestKeySequence) return false;
  // A caller's ESC [ is a control sequence whatever follows: none of its
  // bytes is a key. ESC and ESC O may be typed (Escape, Alt+O).
  if (set == KeySet::kCaller) {
    const EscapeIntroducer intro = cut.Introducer();
    return intro == EscapeIntroducer::kEscape || intro == EscapeIntroducer::kSs3;
  }
  return true;
}

}  // namespace

void KeyDecoder::Decode(const EscapeToken& token, std::deque<Key>& keys) {
  switch (token.kind) {
    case EscapeTokenKind::kText:
    case EscapeTokenKind::kControl:
      for (const char c : token.bytes) Plain(static_cast<std::uint8_t>(c), keys);
      return;
    case EscapeTokenKind::kOverlong: line_ends_.Break(); return;  // junk, not typing
    case EscapeTokenKind::kSequence:
      line_ends_.Break();
      if (token.Introducer() == EscapeIntroducer::kEscape) {
        // ESC and a byte that starts no control sequence: Escape, then that key.
        for (const char c : token.bytes) Plain(static_cast<std::uint8_t>(c), keys);
      } else if (const std::uint8_t scan = ScanCode(set_, token); scan != 0) {
        keys.push_back({scan, true});
      }
      return;
    case EscapeTokenKind::kCut:
      line_ends_.Break();
      if (CutIsTyping(set_, token)) {
        for (const char c : token.bytes) Plain(static_cast<std::uint8_t>(c), keys);
      }
      return;
  }
}

void KeyDecoder::Plain(std::uint8_t byte, std::deque<Key>& keys) {
  if (set_ == KeySet::kCaller) {
    char c = static_cast<char>(byte);
    if (line_ends_.Step(c)) keys.push_back({static_cast<std::uint8_t>(c), false});
    return;
  }
  for (const PlainRow& row : kSysopPlain) {
    if (row.byte == byte) {
      keys.push_back(row.key);
      return;
    }
  }
  keys.push_back({byte, false});
}

}  // namespace kavro::terminal
