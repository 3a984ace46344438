#include "door/terminal/escape_tokenizer.h"

#include <algorithm>
#include <array>
#include <span>

namespace kavro::terminal {
namespace {

using enum EscapeState;
using enum EscapeAction;

constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kSub = 0x1A;
constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kDel = 0x7F;

// Each state's rows are tried in order, then, for the states of a control
// sequence, the rows they share; the first whose range holds the byte wins.
// Every byte has a row in every state.
// clang-format off
constexpr EscapeTransition kGroundRows[] = {
    {kEsc, kEsc, kBegin, kEscape},
    {0x00, 0xFF, kText, kGround},
};
// After ESC (or ESC O) a control, DEL or a character means that the ESC
// stood alone: a key of its own, which goes before that byte, not after it.
constexpr EscapeTransition kEscapeRows[] = {
    {'[', '[', kCollect, kCsiEntry},
    {'O', 'O', kCollect, kSs3},
    {0x20, 0x2F, kCollect, kEscapeIntermediate},
    {0x30, 0x7E, kDispatch, kGround},
    {0x00, 0xFF, kCut, kGround},
};
constexpr EscapeTransition kEscapeIntermediateRows[] = {
    {0x20, 0x2F, kCollect, kEscapeIntermediate},
    {0x30, 0x7E, kDispatch, kGround},
    {0x00, 0xFF, kCut, kGround},
};
constexpr EscapeTransition kCsiEntryRows[] = {
    {'[', '[', kCollect, kLinuxFunctionKey},
    {0x30, 0x3F, kCollect, kCsiParam},
    {0x20, 0x2F, kCollect, kCsiIntermediate},
};
constexpr EscapeTransition kCsiParamRows[] = {
    {0x30, 0x3F, kCollect, kCsiParam},
    {0x20, 0x2F, kCollect, kCsiIntermediate},
};
constexpr EscapeTransition kCsiIntermediateRows[] = {
    {0x20, 0x2F, kCollect, kCsiIntermediate},
    {0x30, 0x3F, kCollect, kCsiIgnore},
};
constexpr EscapeTransition kCsiIgnoreRows[] = {
    {0x20, 0x3F, kCollect, kCsiIgnore},
};
// Shared by the four states above (a control stays in its state).
constexpr EscapeTransition kControlSequenceRows[] = {
    {kCan, kCan, kCut, kGround},
    {kSub, kSub, kCut, kGround},
    {kEsc, kEsc, kCut, kGround},
    {0x00, 0x1F, kControl, kGround},
    {kDel, kDel, kControl, kGround},
    {0x40, 0x7E, kDispatch, kGround},
    {0x80, 0xFF, kCut, kGround},
};
// After ESC O and after ESC [ [: one final byte, or the ESC O (ESC [ [)
// stood alone.
constexpr EscapeTransition kOneFinalByteRows[] = {
    {0x40, 0x7E, kDispatch, kGround},
    {0x00, 0xFF, kCut, kGround},
};
// clang-format on

struct StateRows {
  std::span<const EscapeTransition> own;
  bool control_sequence;  // kControlSequenceRows follow
};

// Indexed by EscapeState.
constexpr std::array<StateRows, kEscapeStates> kTable = {{
    {kGroundRows, false},
    {kEscapeRows, false},
    {kEscapeIntermediateRows, false},
    {kCsiEntryRows, true},
    {kCsiParamRows, true},
    {kCsiIntermediateRows, true},
    {kCsiIgnoreRows, true},
    {kOneFinalByteRows, false},  // kSs3
    {kOneFinalByteRows, false},  // kLinuxFunctionKey
}};

// The first row of the state's that holds the byte.
constexpr EscapeStep Lookup(const StateRows& rows, std::uint8_t byte) {
  for (const EscapeTransition& t : rows.own) {
    if (byte >= t.low && byte <= t.high) return {t.action, t.next};
  }
  if (rows.control_sequence) {
    for (const EscapeTransition& t : kControlSequenceRows) {
      if (byte >= t.low && byte <= t.high) return {t.action, t.next};
    }
  }
  throw "a state without a row for a byte";  // in a constant expression: the build fails
}

constexpr std::array<std::array<EscapeStep, 256>, kEscapeStates> Expand() {
  std::array<std::array<EscapeStep, 256>, kEscapeStates> steps{};
  for (std::size_t state = 0; state < kEscapeStates; ++state) {
    for (std::size_t byte = 0; byte < 256; ++byte) {
      steps[state][byte] = Lookup(kTable[state], static_cast<std::uint8_t>(byte));
    }
  }
  return steps;
}

// Offset of what follows the introducer: 1 after ESC, 2 after ESC [ or ESC O.
std::size_t BodyStart(EscapeIntroducer introducer) {
  switch (introducer) {
    case EscapeIntroducer::kEscape: return 1;
    case EscapeIntroducer::kLinuxFunctionKey: return 3;
    case EscapeIntroducer::kCsi:
    case EscapeIntroducer::kSs3: return 2;
  }
  return 1;
}

bool IsParameter(char c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediate(char c) { return c >= 0x20 && c <= 0x2F; }

}  // namespace

constexpr std::array<std::array<EscapeStep, 256>, kEscapeStates> kEscapeSteps = Expand();

// Feed reads runs of text between sequences without the table.
static_assert([] {
  for (std::size_t byte = 0; byte < 256; ++byte) {
    if (byte != kEsc && kEscapeSteps[0][byte].action != kText) return false;
  }
  return kEscapeSteps[0][kEsc].action == kBegin;
}());

EscapeIntroducer EscapeToken::Introducer() const {
  switch (state) {
    case kCsiEntry:
    case kCsiParam:
    case kCsiIntermediate:
    case kCsiIgnore: return EscapeIntroducer::kCsi;
    case kSs3: return EscapeIntroducer::kSs3;
    case kLinuxFunctionKey: return EscapeIntroducer::kLinuxFunctionKey;
    case kGround:
    case kEscape:
    case kEscapeIntermediate: break;
  }
  return EscapeIntroducer::kEscape;
}

std::string_view EscapeToken::Parameters() const {
  if (Introducer() != EscapeIntroducer::kCsi || bytes.size() < 2) return {};
  std::string_view body = bytes.substr(2);
  std::size_t n = 0;
  while (n < body.size() && IsParameter(body[n])) ++n;
  return body.substr(0, n);
}

std::string_view EscapeToken::Intermediates() const {
  const EscapeIntroducer introducer = Introducer();
  if (introducer == EscapeIntroducer::kSs3 || introducer == EscapeIntroducer::kLinuxFunctionKey) return {};
  const std::size_t start = std::min(bytes.size(), BodyStart(introducer) + Parameters().size());
  std::string_view rest = bytes.substr(start);
  std::size_t n = 0;
  while (n < rest.size() && IsIntermediate(rest[n])) ++n;
  return rest.substr(0, n);
}

void EscapeTokenizer::Reset() {
  state_ = EscapeState::kGround;
  held_.clear();
  overlong_ = false;
}

}  // namespace kavro::terminal
