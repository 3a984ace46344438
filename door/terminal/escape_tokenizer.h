#pragma once
// The one reader of escape and control sequences in a byte stream, for both
// directions: the caller's and the sysop's keys on the way in, the door's
// own output on its way to a UTF-8 terminal. Sequences have the ECMA-48
// shape: ESC, then for a control sequence "[" and parameter bytes
// (0x30-0x3F), intermediate bytes (0x20-0x2F) and one final byte
// (0x40-0x7E); ESC O and one final byte (SS3: the keys of a terminal in
// application mode); ESC [ [ and one final byte (the Linux console's
// function keys); or ESC, intermediates and a final byte (0x30-0x7E).
// CAN and SUB cancel a sequence; ESC cuts it off and begins the next; a
// byte from 0x80 up is a character here (CP437), never a C1 control, and
// cuts a sequence off too. A control byte (C0 or DEL) inside a control
// sequence is acted on at once, as a terminal does, and the sequence goes
// on; after a lone ESC or ESC O it means that the ESC stood alone (the
// Escape key, then that key). Nothing is held beyond a length bound: the
// bytes of a longer sequence come out as they arrive, marked as such.
// Pure: bytes in, tokens out; time-outs are the caller's business (Cut).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavro::terminal {

// Where the tokenizer stands; the rows of its table.
enum class EscapeState : std::uint8_t {
  kGround,              // between sequences
  kEscape,              // ESC
  kEscapeIntermediate,  // ESC and intermediate bytes
  kCsiEntry,            // ESC [
  kCsiParam,            // ESC [ and parameter bytes
  kCsiIntermediate,     // ... and intermediate bytes
  kCsiIgnore,           // a parameter byte after an intermediate: malformed, followed to its end
  kSs3,                 // ESC O
  kLinuxFunctionKey,    // ESC [ [
};

enum class EscapeTokenKind : std::uint8_t {
  kText,      // bytes outside any sequence (a run of them, or one)
  kControl,   // a control byte met inside a control sequence, which goes on
  kSequence,  // a complete sequence, from its ESC to its final byte
  kCut,       // a sequence that ended before its final byte, as far as it came
  kOverlong,  // bytes of a sequence longer than the bound, as they come
};

enum class EscapeIntroducer : std::uint8_t { kEscape, kCsi, kSs3, kLinuxFunctionKey };

struct EscapeToken {
  EscapeTokenKind kind = EscapeTokenKind::kText;
  // The token's bytes; valid only while the token is being handled.
  std::string_view bytes;
  // kSequence: the state its final byte was read in; kCut: the state it was
  // cut in; otherwise the state of the byte.
  EscapeState state = EscapeState::kGround;

  EscapeIntroducer Introducer() const;
  // A control sequence with a parameter byte after an intermediate one.
  bool Malformed() const { return state == EscapeState::kCsiIgnore; }
  // A control sequence's parameter bytes ("1;5" of ESC [ 1 ; 5 A); empty for others.
  std::string_view Parameters() const;
  std::string_view Intermediates() const;
  // A complete sequence's last byte.
  std::uint8_t Final() const { return bytes.empty() ? 0 : static_cast<std::uint8_t>(bytes.back()); }
};

enum class EscapeAction : std::uint8_t {
  kText,      // bytes outside any sequence (a run of them, or one)
  kBegin,     // ESC from between sequences
  kCollect,   // one more byte of the sequence
  kControl,   // a control inside a control sequence: acted on, the sequence goes on
  kDispatch,  // the final byte
  kCut,       // the sequence ends here unfinished; the byte is then read afresh
};

// One row of the tokenizer's table: what a byte in the range does, and
// the state it leads to.
struct EscapeTransition {
  std::uint8_t low;
  std::uint8_t high;
  EscapeAction action;
  EscapeState next;
};

// What one byte does in one state.
struct EscapeStep {
  EscapeAction action;
  EscapeState next;
};

inline constexpr std::size_t kEscapeStates = 9;

// The table's rows (escape_tokenizer.cpp) looked up once for every state
// and byte, so that reading a byte is one look.
extern const std::array<std::array<EscapeStep, 256>, kEscapeStates> kEscapeSteps;

class EscapeTokenizer {
 public:
  // Sequences of more than `longest` bytes are not held.
  explicit EscapeTokenizer(std::size_t longest) : longest_(longest) {}

  // One byte; `sink` is called with each token it completes (a sequence the
  // byte cuts off comes before the byte's own token).
  template <typename Sink>
  void Feed(std::uint8_t byte, Sink&& sink);
  // Bytes; between sequences a run of text up to the next ESC is one token.
  template <typename Sink>
  void Feed(std::string_view bytes, Sink&& sink);
  // Ends a pending sequence where it stands (its wait is over, or no more
  // input will come): its kCut token, unless it was too long to be held.
  template <typename Sink>
  void Cut(Sink&& sink);
  // Forgets a pending sequence.
  void Reset();

  EscapeState state() const { return state_; }
  bool InSequence() const { return state_ != EscapeState::kGround; }

 private:
  // Keeps one more byte of the sequence; past the bound, hands the sequence
  // on as it comes instead.
  template <typename Sink>
  void Hold(std::uint8_t byte, EscapeState in, Sink& sink);
  std::string_view One(std::uint8_t byte) {
    one_ = static_cast<char>(byte);
    return {&one_, 1};
  }

  std::size_t longest_;
  EscapeState state_ = EscapeState::kGround;
  std::string held_;       // the sequence so far, from its ESC
  bool overlong_ = false;  // past the bound: nothing is held, bytes go on as they come
  char one_ = 0;
};

template <typename Sink>
void EscapeTokenizer::Feed(std::uint8_t byte, Sink&& sink) {
  const EscapeState in = state_;
  const EscapeStep t = kEscapeSteps[static_cast<std::size_t>(in)][byte];
  switch (t.action) {
    case EscapeAction::kText: sink(EscapeToken{EscapeTokenKind::kText, One(byte), in}); break;
    case EscapeAction::kBegin:
      held_.assign(1, static_cast<char>(byte));
      overlong_ = false;
      break;
    case EscapeAction::kCollect: Hold(byte, in, sink); break;
    case EscapeAction::kControl:
      sink(EscapeToken{EscapeTokenKind::kControl, One(byte), in});
      return;  // the sequence goes on
    case EscapeAction::kDispatch:
      Hold(byte, in, sink);
      if (!overlong_) sink(EscapeToken{EscapeTokenKind::kSequence, held_, in});
      held_.clear();
      break;
    case EscapeAction::kCut:
      state_ = EscapeState::kGround;
      if (!overlong_) sink(EscapeToken{EscapeTokenKind::kCut, held_, in});
      held_.clear();
      Feed(byte, sink);
      return;
  }
  state_ = t.next;
}

template <typename Sink>
void EscapeTokenizer::Feed(std::string_view bytes, Sink&& sink) {
  while (!bytes.empty()) {
    // Between sequences only ESC is not text (the table's ground rows).
    if (state_ == EscapeState::kGround && bytes.front() != '\x1b') {
      const std::size_t run = std::min(bytes.find('\x1b'), bytes.size());
      sink(EscapeToken{EscapeTokenKind::kText, bytes.substr(0, run), EscapeState::kGround});
      bytes.remove_prefix(run);
      continue;
    }
    Feed(static_cast<std::uint8_t>(bytes.front()), sink);
    bytes.remove_prefix(1);
  }
}

template <typename Sink>
void EscapeTokenizer::Cut(Sink&& sink) {
  if (state_ == EscapeState::kGround) return;
  const EscapeState in = state_;
  state_ = EscapeState::kGround;
  if (!overlong_) sink(EscapeToken{EscapeTokenKind::kCut, held_, in});
  held_.clear();
}

template <typename Sink>
void EscapeTokenizer::Hold(std::uint8_t byte, EscapeState in, Sink& sink) {
  if (overlong_) {
    sink(EscapeToken{EscapeTokenKind::kOverlong, One(byte), in});
    return;
  }
  held_ += static_cast<char>(byte);
  if (held_.size() <= longest_) return;
  overlong_ = true;
  sink(EscapeToken{EscapeTokenKind::kOverlong, held_, in});
  held_.clear();
}

}  // namespace kavro::terminal
