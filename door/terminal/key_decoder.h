#pragma once
// Turns the bytes a terminal sends for its keys into keys: a plain key is its
// byte, an extended key a scan code as the PC console gives it. Pure: bytes
// and times in, keys out, no I/O, no clock. Both keyboards of the door use
// it, each with its own key set:
//
// The sysop's console (kSysopConsole): cursor keys (ESC [ A-D, ESC O A-D,
// with or without modifier parameters), Home/End (ESC [ H/F, ESC O H/F,
// ESC [ 1~ 4~ 7~ 8~), Ins, Del, PgUp, PgDn (ESC [ 2~ 3~ 5~ 6~), F1-F10
// (ESC O P-S, ESC [ 11~-15~, 17~-21~, and the Linux console's ESC [ [ A-E).
// Other complete sequences are dropped; a sequence broken off by a byte that
// cannot belong to it, or left unfinished for 30 ms, is delivered as plain
// keys (so a lone ESC is key 27). A typed NUL (Ctrl-@) is the PC's extended
// key 3; DEL (what Backspace sends on Linux terminals) is Backspace, 8.
//
// The caller (kCaller), on the socket or on standard input and output: only
// the cursor keys, in every form a terminal sends them (ESC [ A-D, the
// application mode's ESC O A-D, and with modifiers, ESC [ 1 ; m A-D), as
// the extended keys 72, 80, 77, 75; every other complete sequence (function
// keys, Home, End, ...) is dropped whole. ESC followed by a byte that starts
// no sequence is ESC and then that byte; a lone ESC, or ESC O, is delivered
// as keys after 500 ms without a byte; an unfinished ESC [ sequence is
// dropped. Every other byte, NUL and DEL included, is its own plain key.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "door/terminal/time_stamp.h"

namespace kavro::terminal {

enum class KeySet : std::uint8_t { kSysopConsole, kCaller };

struct Key {
  std::uint8_t code = 0;  // the byte, or the scan code of an extended key
  bool extended = false;
  bool operator==(const Key&) const = default;
};

class KeyDecoder {
 public:
  static constexpr Millis kEscapeWaitMs = 30;         // the sysop's console
  static constexpr Millis kCallerEscapeWaitMs = 500;  // the caller, across a network

  explicit KeyDecoder(KeySet set = KeySet::kSysopConsole) : set_(set) {}

  // Bytes that arrived at `now`. A pending sequence whose wait is over is
  // given up first.
  void Feed(std::string_view bytes, Millis now);
  // Gives up a pending sequence whose wait is over at `now`.
  void Expire(Millis now);
  // No more input will come: a pending sequence is given up at once.
  void Flush();
  // Forgets everything: pending sequence and keys not yet taken.
  void Clear();

  // When a sequence is pending: the time at which Expire will give it up.
  std::optional<Millis> Deadline() const;

  bool HasKey() const { return !keys_.empty() || pending_scan_.has_value(); }
  // The next key.
  std::optional<Key> PopDecoded();
  // The next key as the PC console gives it: an extended key is a zero byte
  // and then its scan code.
  std::uint8_t PopKey();

  enum class State : std::uint8_t { kGround, kEscape, kCsiEntry, kCsiParams, kSs3, kLinuxFunction };

 private:
  void Step(std::uint8_t byte);
  void Dispatch(std::uint8_t final_byte);
  void GiveUp();
  Millis WaitMs() const { return set_ == KeySet::kCaller ? kCallerEscapeWaitMs : kEscapeWaitMs; }

  KeySet set_;
  State state_ = State::kGround;
  std::string pending_;  // the sequence so far, from its ESC
  Millis last_byte_at_ = 0;
  std::deque<Key> keys_;
  std::optional<std::uint8_t> pending_scan_;  // PopKey gave the zero, the scan code is next
};

}  // namespace kavro::terminal
