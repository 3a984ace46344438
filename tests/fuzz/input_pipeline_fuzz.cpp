// The input pipeline (escape tokenizer, key decoder, the terminal's cursor
// position reports) on arbitrary bytes, checked by properties that do not
// restate its tables:
//   - the same stream cut into pieces anywhere, fed as they come (each
//     within the shortest wait of the one before), gives the same keys as
//     fed whole;
//   - a stream without ESC gives its bytes as keys: the caller's every byte
//     with its line ends folded, the sysop console's NUL as the PC's
//     extended key 3 and DEL as Backspace;
//   - what is left pending is cut once its wait is over, not before, and
//     gives what a flush gives;
//   - a cursor position report put anywhere between two sequences of the
//     caller's stream, and cut into pieces, is never keys: the keys are
//     those of the stream without it, and the door, which asked, gets the
//     report in its place among the stream's own.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/terminal/escape_tokenizer.h"
#include "door/terminal/input_pipeline.h"
#include "door/terminal/key_decoder.h"
#include "door/terminal/line_ends.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace kavro;
using terminal::CursorPosition;
using terminal::InputPipeline;
using terminal::KeySet;
using terminal::Millis;

constexpr std::size_t kAsked = 2;

std::vector<std::uint8_t> Drain(InputPipeline& in) {
  std::vector<std::uint8_t> keys;
  while (in.HasKey()) keys.push_back(in.PopKey());
  return keys;
}

struct Run {
  std::vector<std::uint8_t> keys;
  std::vector<CursorPosition> reports;
};

// The stream in pieces, a piece `gap` ms after the one before (an empty
// read moves no clock on), keys taken as they come; then the end of input.
Run Feed(KeySet set, std::string_view stream, std::string_view lengths, std::string_view gaps, Millis max_gap,
         std::size_t asked) {
  InputPipeline in(set);
  if (asked > 0) in.ExpectCursorReports(asked);
  Run run;
  Millis now = 0;
  std::size_t piece = 0;
  for (const std::string_view bytes : fuzz::Split(stream, lengths)) {
    if (piece < gaps.size() && !bytes.empty()) now += static_cast<std::uint8_t>(gaps[piece]) % max_gap;
    ++piece;
    in.Feed(bytes, now);
    for (const std::uint8_t key : Drain(in)) run.keys.push_back(key);
  }
  in.Flush();
  fuzz::Check(!in.Deadline().has_value(), "a sequence was still pending after a flush");
  for (const std::uint8_t key : Drain(in)) run.keys.push_back(key);
  run.reports = in.CursorReports();
  return run;
}

// The keys a stream without ESC gives.
std::vector<std::uint8_t> PlainKeys(KeySet set, std::string_view stream) {
  std::vector<std::uint8_t> keys;
  if (set == KeySet::kCaller) {
    terminal::LineEndFolder folder;
    for (const char c : folder.Fold(stream)) keys.push_back(static_cast<std::uint8_t>(c));
    return keys;
  }
  for (const char c : stream) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b == 0) {
      keys.insert(keys.end(), {0, 3});
    } else {
      keys.push_back(b == 0x7F ? 8 : b);
    }
  }
  return keys;
}

// Whether a report may go in after `prefix`: between two sequences.
bool BetweenSequences(std::string_view prefix) {
  terminal::EscapeTokenizer tokenizer(terminal::kLongestKeySequence);
  tokenizer.Feed(prefix, [](const terminal::EscapeToken&) {});
  return !tokenizer.InSequence();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const KeySet set = in.Byte() % 2 == 0 ? KeySet::kSysopConsole : KeySet::kCaller;
  const Millis shortest_wait =
      set == KeySet::kCaller ? InputPipeline::kCallerEscapeWaitMs : InputPipeline::kEscapeWaitMs;
  const std::string_view lengths = in.Take(in.Byte() % 32);
  const std::string_view gaps = in.Take(lengths.size());
  const std::size_t at = (std::size_t{in.Byte()} << 8) | in.Byte();
  const CursorPosition report{1 + in.Byte() % 200, 1 + in.Byte() % 250};
  const std::string_view stream = in.Rest();

  const Run whole = Feed(set, stream, {}, {}, 1, 0);
  const Run split = Feed(set, stream, lengths, gaps, shortest_wait, 0);
  fuzz::Check(split.keys == whole.keys, "the stream in pieces gave other keys than whole");

  if (stream.find('\x1b') == std::string_view::npos) {
    fuzz::Check(whole.keys == PlainKeys(set, stream), "a stream without ESC did not come out as its bytes");
  }

  // Left alone after its last byte, a pending sequence is cut once its wait
  // is over, and gives the same keys as a flush.
  {
    InputPipeline waiting(set);
    waiting.Feed(stream, 0);
    if (const auto deadline = waiting.Deadline()) {
      fuzz::Check(*deadline >= shortest_wait, "a sequence is cut before the shortest wait");
      waiting.Expire(*deadline - 1);
      fuzz::Check(waiting.Deadline().has_value(), "a sequence was cut before its wait was over");
      waiting.Expire(*deadline);
      fuzz::Check(!waiting.Deadline().has_value(), "a sequence outlived its wait");
    }
    fuzz::Check(Drain(waiting) == whole.keys, "cutting at the wait's end differs from a flush");
  }

  if (set != KeySet::kCaller) return 0;
  // A report put in between two sequences, the stream then cut anywhere
  // with pauses of up to a few seconds: the caller's terminal answering.
  const std::size_t p = stream.empty() ? 0 : at % (stream.size() + 1);
  if (!BetweenSequences(stream.substr(0, p))) return 0;
  const std::string answer = "\x1b[" + std::to_string(report.row) + ";" + std::to_string(report.column) + "R";
  const std::string with_answer = std::string(stream.substr(0, p)) + answer + std::string(stream.substr(p));
  const Run answered = Feed(set, with_answer, lengths, gaps, shortest_wait, kAsked);
  fuzz::Check(answered.keys == whole.keys, "an answer changed the keys");

  // The stream's own reports, and how many of them come before the answer.
  const std::vector<CursorPosition> own = Feed(set, stream, {}, {}, 1, 1000).reports;
  const std::size_t before = Feed(set, stream.substr(0, p), {}, {}, 1, 1000).reports.size();
  std::vector<CursorPosition> expected(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(before));
  expected.push_back(report);
  expected.insert(expected.end(), own.begin() + static_cast<std::ptrdiff_t>(before), own.end());
  expected.resize(std::min(expected.size(), kAsked));
  fuzz::Check(answered.reports == expected, "the door was not given the answers it asked for, in order");
  return 0;
}
