#pragma once
// Everything a keyboard sends, on its way to the door: the caller's on the
// socket (telnet commands already taken out) or on standard input, or the
// sysop's console. A UTF-8 caller's characters become CP437 bytes first;
// then the escape tokenizer reads the stream once, and each token goes to
// the one that wants it:
//
//   the caller's cursor position reports -> the door's question to the
//       caller's terminal while it waits for them; dropped at any other
//       time, never keys, however late or cut they come
//   key sequences, plain bytes            -> the key decoder (key_decoder.h)
//
// Waits (counted from the last byte received) for a sequence left
// unfinished, before it is cut where it stands: the sysop's console 30 ms;
// the caller 500 ms for ESC, ESC O or ESC [ alone (ESC and ESC O are then
// keys, ESC [ is dropped), and a few seconds for the rest of a control
// sequence begun (a terminal's answer split by the network) and for any
// sequence begun while the door waits for the answers of the caller's
// terminal.
//
// Pure: bytes and times in, keys and answers out. What it holds is bounded:
// the keys not yet taken (the readers take in at most Room() bytes), one
// sequence of at most 16 bytes, and the answers the door asked for.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "door/terminal/cursor_reports.h"
#include "door/terminal/escape_tokenizer.h"
#include "door/terminal/key_decoder.h"
#include "door/terminal/time_stamp.h"
#include "door/terminal/utf8_translation.h"

namespace kavro::terminal {

class InputPipeline {
 public:
  static constexpr Millis kEscapeWaitMs = 30;            // the sysop's console
  static constexpr Millis kCallerEscapeWaitMs = 500;     // the caller, across a network
  static constexpr Millis kCallerSequenceWaitMs = 5000;  // the rest of a caller's sequence; answers owed
  static constexpr std::size_t kKeysHeld = 4096;

  explicit InputPipeline(KeySet set = KeySet::kSysopConsole);

  // From now on the bytes are UTF-8; keys not yet taken are read again as such.
  void UseUtf8();

  // Bytes that arrived at `now`. A pending sequence whose wait is over is
  // cut first.
  void Feed(std::string_view bytes, Millis now);
  // Cuts a pending sequence whose wait is over at `now`.
  void Expire(Millis now);
  // No more input will come: a pending sequence is cut at once.
  void Flush();
  // Forgets the keys not yet taken and a pending sequence (a caller who
  // hangs up: the keys typed ahead are not played).
  void Clear();

  // When a sequence is pending: the time at which Expire will cut it.
  std::optional<Millis> Deadline() const;
  // How many more bytes a reader may take in now: the keys held stay bounded.
  std::size_t Room() const;

  bool HasKey() const { return !keys_.empty() || pending_scan_.has_value(); }
  // The next key.
  std::optional<Key> PopDecoded();
  // The next key as the PC console gives it: an extended key is a zero byte
  // and then its scan code; 0 when there is none.
  std::uint8_t PopKey();
  // What PopKey would give, left in place.
  std::uint8_t PeekKey() const;

  // The door has asked the caller's terminal `count` questions, and waits
  // for the answers until it stops: the well-formed cursor position reports
  // that come meanwhile are kept, in order, and the earlier ones forgotten.
  void ExpectCursorReports(std::size_t count);
  void StopExpectingCursorReports() { answers_owed_ = 0; }
  const std::vector<CursorPosition>& CursorReports() const { return reports_; }

 private:
  void Take(const EscapeToken& token);
  Millis WaitMs() const;

  KeySet set_;
  KeyDecoder decoder_;
  EscapeTokenizer tokenizer_;
  std::optional<utf8::KeyDecoder> utf8_;
  Millis last_byte_at_ = 0;  // the pending sequence's wait counts from here
  bool begun_while_owed_ = false;
  std::deque<Key> keys_;
  std::optional<std::uint8_t> pending_scan_;  // PopKey gave the zero, the scan code is next
  std::size_t answers_owed_ = 0;
  std::vector<CursorPosition> reports_;
};

}  // namespace kavro::terminal
