/*
 * Turns input bytes into a queue of keys and, for a caller, cursor reports. Feed runs the bytes
 * through the optional UTF-8 step and the tokenizer, whose tokens reach Take; Take keeps the
 * reports and has the decoder queue the rest. Expire and Flush end a sequence that stays
 * unfinished. PopKey and PopDecoded drain one queue and share the pending scan code.
 */
#include "door/terminal/input_pipeline.h"

#include <string>
#include <utility>

namespace kavro::terminal {
namespace {

// The caller's control sequences begun (ESC [ and at least one more byte):
// no key is this long in coming, only a terminal's answer split on the way.
bool ControlSequenceBegun(EscapeState state) {
  switch (state) {
    case EscapeState::kCsiParam:
    case EscapeState::kCsiIntermediate:
    case EscapeState::kCsiIgnore:
    case EscapeState::kLinuxFunctionKey: return true;
    default: return false;
  }
}

}  // namespace

InputPipeline::InputPipeline(KeySet set) : set_(set), decoder_(set), tokenizer_(kLongestKeySequence) {}

void InputPipeline::UseUtf8() {
  utf8_.emplace();
  // Keys queued before the switch are still raw bytes, so they are converted again in order; the
  // queue is emptied first because the loop refills it.
  std::deque<Key> before = std::exchange(keys_, {});
  for (const Key& key : before) {
    if (key.extended) {
      keys_.push_back(key);
      continue;
    }
    const char byte = static_cast<char>(key.code);
    for (const char c : utf8_->Feed(std::string_view(&byte, 1))) keys_.push_back({static_cast<std::uint8_t>(c), false});
  }
}

void InputPipeline::Feed(std::string_view bytes, Millis now) {
  // Must come before last_byte_at_ moves: a lone ESC whose wait is over is cut here, so a late "["
  // cannot join it.
  Expire(now);
  if (bytes.empty()) return;
  last_byte_at_ = now;
  std::string decoded;
  if (utf8_) bytes = decoded = utf8_->Feed(bytes);
  // Read once, so a report completed within these bytes does not change the wait of a sequence
  // begun after it.
  const bool owed = answers_owed_ > 0;
  for (const char c : bytes) {
    tokenizer_.Feed(static_cast<std::uint8_t>(c), [this](const EscapeToken& token) { Take(token); });
    // Only an ESC leads to this state: a sequence begins.
    if (tokenizer_.state() == EscapeState::kEscape) begun_while_owed_ = owed;
  }
}

void InputPipeline::Expire(Millis now) {
  if (!tokenizer_.InSequence() || now < last_byte_at_ + WaitMs()) return;
  tokenizer_.Cut([this](const EscapeToken& token) { Take(token); });
}

void InputPipeline::Flush() {
  tokenizer_.Cut([this](const EscapeToken& token) { Take(token); });
}

// Reports, the count still owed and the UTF-8 mode survive this.
void InputPipeline::Clear() {
  tokenizer_.Reset();
  keys_.clear();
  pending_scan_.reset();
}

std::optional<Millis> InputPipeline::Deadline() const {
  if (!tokenizer_.InSequence()) return std::nullopt;
  return last_byte_at_ + WaitMs();
}

std::size_t InputPipeline::Room() const {
  // A byte gives one key at most; the bytes of the sequence pending too.
  const std::size_t used = keys_.size() + kLongestKeySequence;
  return used >= kKeysHeld ? 0 : kKeysHeld - used;
}

std::optional<Key> InputPipeline::PopDecoded() {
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

std::uint8_t InputPipeline::PopKey() {
  if (pending_scan_) return PopDecoded()->code;
  if (keys_.empty()) return 0;
  const Key key = keys_.front();
  keys_.pop_front();
  // An extended key takes two reads: 0 now, its scan code on the next call.
  if (key.extended) pending_scan_ = key.code;
  return key.extended ? 0 : key.code;
}

std::uint8_t InputPipeline::PeekKey() const {
  if (pending_scan_) return *pending_scan_;
  // 0 means either an empty queue or an extended key in front.
  if (keys_.empty() || keys_.front().extended) return 0;
  return keys_.front().code;
}

void InputPipeline::ExpectCursorReports(std::size_t count) {
  answers_owed_ = count;
  reports_.clear();
}

void InputPipeline::Take(const EscapeToken& token) {
  if (set_ == KeySet::kCaller && IsCursorReport(token)) {
    const std::optional<CursorPosition> at = ParseCursorReport(token);
    if (at && answers_owed_ > 0) {
      reports_.push_back(*at);
      --answers_owed_;
    }
    // A caller's report never becomes keys, even when none is owed; one that does not parse leaves
    // the count unchanged.
    return;
  }
  decoder_.Decode(token, keys_);
}

Millis InputPipeline::WaitMs() const {
  if (set_ == KeySet::kSysopConsole) return kEscapeWaitMs;
  if (begun_while_owed_ || ControlSequenceBegun(tokenizer_.state())) return kCallerSequenceWaitMs;
  return kCallerEscapeWaitMs;
}

}  // namespace kavro::terminal
