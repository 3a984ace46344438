#include "door/terminal/utf8_translation.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "door/terminal/cp437.h"

namespace kavro::terminal::utf8 {
namespace {

using State = KeyDecoder::State;

enum class Action : std::uint8_t {
  kAscii,  // the byte is a key as it is
  kLead,   // a character begins: keep the lead byte's bits
  kMore,   // a continuation byte, more to come
  kLast,   // the last continuation byte: the character is complete
  kDrop,   // not UTF-8 here: the byte is dropped
  kBreak,  // breaks off the character so far: dropped, the byte starts afresh
};

struct Transition {
  std::uint8_t first, last;  // the byte range
  Action action;
  State next;
  std::uint8_t lead_bits = 0;  // kLead: the bits of the lead byte that belong to the character
};

struct Row {
  std::span<const Transition> transitions;
  Action otherwise;  // for a byte in none of the ranges
};

// The well-formed byte sequences of UTF-8, a row per state.
// clang-format off
constexpr Transition kGround[] = {
    {0x00, 0x7F, Action::kAscii, State::kGround},
    {0xC2, 0xDF, Action::kLead, State::kTail1, 0x1F},
    {0xE0, 0xE0, Action::kLead, State::kAfterE0, 0x0F},
    {0xE1, 0xEC, Action::kLead, State::kTail2, 0x0F},
    {0xED, 0xED, Action::kLead, State::kAfterED, 0x0F},
    {0xEE, 0xEF, Action::kLead, State::kTail2, 0x0F},
    {0xF0, 0xF0, Action::kLead, State::kAfterF0, 0x07},
    {0xF1, 0xF3, Action::kLead, State::kTail3, 0x07},
    {0xF4, 0xF4, Action::kLead, State::kAfterF4, 0x07},
};
// clang-format on
constexpr Transition kTail1[] = {{0x80, 0xBF, Action::kLast, State::kGround}};
constexpr Transition kTail2[] = {{0x80, 0xBF, Action::kMore, State::kTail1}};
constexpr Transition kTail3[] = {{0x80, 0xBF, Action::kMore, State::kTail2}};
constexpr Transition kAfterE0[] = {{0xA0, 0xBF, Action::kMore, State::kTail1}};
constexpr Transition kAfterED[] = {{0x80, 0x9F, Action::kMore, State::kTail1}};
constexpr Transition kAfterF0[] = {{0x90, 0xBF, Action::kMore, State::kTail2}};
constexpr Transition kAfterF4[] = {{0x80, 0x8F, Action::kMore, State::kTail2}};

// Indexed by State.
// clang-format off
constexpr Row kTable[] = {
    {kGround, Action::kDrop},    {kTail1, Action::kBreak},   {kTail2, Action::kBreak},
    {kTail3, Action::kBreak},    {kAfterE0, Action::kBreak}, {kAfterED, Action::kBreak},
    {kAfterF0, Action::kBreak},  {kAfterF4, Action::kBreak},
};
// clang-format on

// The UTF-8 of every byte, once: the wire form of a whole text is a lookup a byte.
const std::array<std::string, 256>& WireForms() {
  static const std::array<std::string, 256> forms = [] {
    std::array<std::string, 256> f;
    for (int b = 0; b < 256; ++b) {
      if (b < 0x80) {
        f[b] = std::string(1, static_cast<char>(b));
      } else {
        cp437::AppendUtf8(cp437::ToUnicode(static_cast<std::uint8_t>(b)), f[b]);
      }
    }
    return f;
  }();
  return forms;
}

}  // namespace

std::string FromCp437(std::string_view text) {
  const auto& forms = WireForms();
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (const char c : text) out += forms[static_cast<std::uint8_t>(c)];
  return out;
}

std::uint8_t Cp437ByteOf(char32_t code_point) {
  // The glyphs of 0x80-0xFF, sorted by code point.
  static const std::array<std::pair<char32_t, std::uint8_t>, 128> glyphs = [] {
    std::array<std::pair<char32_t, std::uint8_t>, 128> g{};
    for (int b = 0x80; b < 0x100; ++b) g[b - 0x80] = {cp437::ToUnicode(static_cast<std::uint8_t>(b)), b};
    std::sort(g.begin(), g.end());
    return g;
  }();
  const auto it = std::lower_bound(glyphs.begin(), glyphs.end(), std::pair<char32_t, std::uint8_t>{code_point, 0});
  return it != glyphs.end() && it->first == code_point ? it->second : 0;
}

std::string KeyDecoder::Feed(std::string_view bytes) {
  std::string keys;
  for (const char c : bytes) Step(static_cast<std::uint8_t>(c), keys);
  return keys;
}

void KeyDecoder::Step(std::uint8_t byte, std::string& keys) {
  const Row& row = kTable[static_cast<std::size_t>(state_)];
  Action action = row.otherwise;
  State next = State::kGround;
  std::uint8_t lead_bits = 0;
  for (const Transition& t : row.transitions) {
    if (byte >= t.first && byte <= t.last) {
      action = t.action;
      next = t.next;
      lead_bits = t.lead_bits;
      break;
    }
  }
  state_ = next;
  switch (action) {
    case Action::kAscii: keys += static_cast<char>(byte); break;
    case Action::kLead: code_point_ = byte & lead_bits; break;
    case Action::kMore: code_point_ = (code_point_ << 6) | (byte & 0x3F); break;
    case Action::kLast:
      code_point_ = (code_point_ << 6) | (byte & 0x3F);
      if (const std::uint8_t key = Cp437ByteOf(code_point_); key != 0) keys += static_cast<char>(key);
      break;
    case Action::kDrop: break;
    case Action::kBreak: Step(byte, keys); break;  // now in kGround, where every byte has a row
  }
}

}  // namespace kavro::terminal::utf8
