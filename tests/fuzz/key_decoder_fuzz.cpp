// The terminal key decoder on arbitrary bytes, checked by properties that do
// not restate its tables:
//   - the same stream cut into pieces anywhere, fed as they come (each
//     within the escape wait of the one before), gives the same keys as fed
//     whole;
//   - a stream without ESC gives its bytes as keys: the caller's every byte
//     as it is, the sysop console's NUL as the PC's extended key 3 and DEL
//     as Backspace;
//   - what is left pending is given up once its wait is over, and never
//     after a Flush.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/terminal/key_decoder.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace kavro;
using kavro::platform::Millis;
using kavro::terminal::KeyDecoder;
using kavro::terminal::KeySet;

std::vector<std::uint8_t> Drain(KeyDecoder& decoder) {
  std::vector<std::uint8_t> keys;
  while (decoder.HasKey()) keys.push_back(decoder.PopKey());
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const KeySet set = in.Byte() % 2 == 0 ? KeySet::kSysopConsole : KeySet::kCaller;
  const Millis wait = set == KeySet::kCaller ? KeyDecoder::kCallerEscapeWaitMs : KeyDecoder::kEscapeWaitMs;
  const std::string_view lengths = in.Take(in.Byte() % 32);
  const std::string_view gaps = in.Take(lengths.size());
  const std::string_view stream = in.Rest();

  KeyDecoder whole(set);
  whole.Feed(stream, 0);
  whole.Flush();
  fuzz::Check(!whole.Deadline().has_value(), "a sequence was still pending after a flush");
  const std::vector<std::uint8_t> keys = Drain(whole);

  // The pieces arrive at times less than one escape wait after the last
  // byte before them (an empty read moves no clock on).
  KeyDecoder split(set);
  std::vector<std::uint8_t> split_keys;
  Millis now = 0;
  std::size_t piece = 0;
  for (const std::string_view bytes : fuzz::Split(stream, lengths)) {
    if (piece < gaps.size() && !bytes.empty()) {
      now += static_cast<std::uint8_t>(gaps[piece]) % wait;
    }
    ++piece;
    split.Feed(bytes, now);
    for (const std::uint8_t key : Drain(split)) split_keys.push_back(key);
  }
  split.Flush();
  for (const std::uint8_t key : Drain(split)) split_keys.push_back(key);
  fuzz::Check(split_keys == keys, "the stream in pieces gave other keys than whole");

  if (stream.find('\x1b') == std::string_view::npos) {
    std::vector<std::uint8_t> bytes;
    for (const char c : stream) {
      const auto b = static_cast<std::uint8_t>(c);
      if (set == KeySet::kCaller) {
        bytes.push_back(b);
      } else if (b == 0) {
        bytes.insert(bytes.end(), {0, 3});
      } else {
        bytes.push_back(b == 0x7F ? 8 : b);
      }
    }
    fuzz::Check(keys == bytes, "a stream without ESC did not come out as its bytes");
  }

  // Left alone after its last byte, a pending sequence is given up once its
  // wait is over, and gives the same keys as a flush.
  KeyDecoder waiting(set);
  waiting.Feed(stream, 0);
  if (const auto deadline = waiting.Deadline()) {
    fuzz::Check(*deadline == wait, "the wait is not counted from the last byte");
    waiting.Expire(*deadline - 1);
    fuzz::Check(waiting.Deadline().has_value(), "a sequence was given up before its wait was over");
    waiting.Expire(*deadline);
    fuzz::Check(!waiting.Deadline().has_value(), "a sequence outlived its wait");
  }
  fuzz::Check(Drain(waiting) == keys, "giving up at the wait's end differs from a flush");
  return 0;
}
