#pragma once
// Turns the bytes a terminal sends for its keys into keys as the PC console
// gives them: a plain key is its byte, an extended key is a zero byte followed
// by its scan code. Pure: bytes and times in, keys out, no I/O, no clock.
//
// Recognised: cursor keys (ESC [ A-D, ESC O A-D, with or without modifier
// parameters), Home/End (ESC [ H/F, ESC O H/F, ESC [ 1~ 4~ 7~ 8~), Ins, Del,
// PgUp, PgDn (ESC [ 2~ 3~ 5~ 6~), F1-F10 (ESC O P-S, ESC [ 11~-15~, 17~-21~,
// and the Linux console's ESC [ [ A-E). Other complete sequences are dropped;
// a sequence broken off by a byte that cannot belong to it, or left
// unfinished for kEscapeWaitMs, is delivered as plain keys (so a lone ESC is
// key 27). A typed NUL (Ctrl-@) comes out as the PC's extended key 3.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "door/platform/clock.h"

namespace kavro::platform {

class KeyDecoder {
 public:
  static constexpr Millis kEscapeWaitMs = 30;

  // Bytes that arrived at `now`. A pending sequence whose wait is over is
  // given up first.
  void Feed(std::string_view bytes, Millis now);
  // Gives up a pending sequence whose wait is over at `now`.
  void Expire(Millis now);
  // No more input will come: a pending sequence is delivered at once.
  void Flush();

  // When a sequence is pending: the time at which Expire will give it up.
  std::optional<Millis> Deadline() const;

  bool HasKey() const { return !keys_.empty(); }
  std::uint8_t PopKey();

  enum class State : std::uint8_t { kGround, kEscape, kCsiEntry, kCsiParams, kSs3, kLinuxFunction };

 private:
  void Step(std::uint8_t byte);
  void Dispatch(std::uint8_t final_byte);
  void GiveUp();

  State state_ = State::kGround;
  std::string pending_;  // the sequence so far, from its ESC
  Millis last_byte_at_ = 0;
  std::deque<std::uint8_t> keys_;
};

}  // namespace kavro::platform
