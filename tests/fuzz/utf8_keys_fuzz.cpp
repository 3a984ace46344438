// A UTF-8 caller's keys on arbitrary bytes, checked by properties that do
// not restate the decoder's table:
//   - any CP437 text sent as UTF-8 (as the door's output stream writes it)
//     comes back as that text, however it is cut;
//   - arbitrary bytes give the same keys however they are cut; their ASCII
//     bytes come out, in order, and nothing else below 0x80; a byte from
//     0x80 comes out only for a character begun;
//   - through the input pipeline, a UTF-8 caller gives the keys and the
//     cursor position reports a CP437 caller gives for the same text, also
//     when the door learns that it is UTF-8 part-way (the keys typed before
//     are read again).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/terminal/input_pipeline.h"
#include "door/terminal/utf8_translation.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace kavro;
using terminal::InputPipeline;
using terminal::KeySet;

std::string Decode(std::string_view bytes, std::string_view lengths) {
  terminal::utf8::KeyDecoder decoder;
  std::string keys;
  for (const std::string_view piece : fuzz::Split(bytes, lengths)) keys += decoder.Feed(piece);
  return keys;
}

struct Run {
  std::vector<std::uint8_t> keys;
  std::vector<terminal::CursorPosition> reports;
  bool operator==(const Run&) const = default;
};

// The caller's bytes in pieces, UTF-8 from byte `utf8_from` on (never, for
// npos); the door asked its question first.
Run Pipeline(std::string_view bytes, std::string_view lengths, std::size_t utf8_from) {
  InputPipeline in(KeySet::kCaller);
  in.ExpectCursorReports(2);
  std::size_t fed = 0;
  bool utf8 = false;
  const auto feed = [&](std::string_view piece) {
    if (!utf8 && fed == utf8_from) {
      in.UseUtf8();
      utf8 = true;
    }
    in.Feed(piece, 0);
    fed += piece.size();
  };
  for (std::string_view piece : fuzz::Split(bytes, lengths)) {
    if (!utf8 && utf8_from > fed && utf8_from - fed < piece.size()) {
      const std::size_t head = utf8_from - fed;
      feed(piece.substr(0, head));
      piece.remove_prefix(head);
    }
    feed(piece);
  }
  feed({});
  in.Flush();
  Run run;
  while (in.HasKey()) run.keys.push_back(in.PopKey());
  run.reports = in.CursorReports();
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::string_view lengths = in.Take(in.Byte() % 32);
  const std::size_t at = (std::size_t{in.Byte()} << 8) | in.Byte();
  const std::string_view bytes = in.Rest();

  // CP437 text as the door's output stream writes it, read back.
  const std::string as_utf8 = terminal::utf8::FromCp437(bytes);
  fuzz::Check(Decode(as_utf8, lengths) == bytes, "CP437 text sent as UTF-8 did not come back as it was");

  // Arbitrary bytes.
  const std::string keys = Decode(bytes, {});
  fuzz::Check(Decode(bytes, lengths) == keys, "the bytes in pieces gave other keys than whole");
  std::string ascii_in;
  std::string ascii_out;
  std::size_t leads = 0;
  std::size_t high_out = 0;
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80) ascii_in += c;
    if (b >= 0xC2 && b <= 0xF4) ++leads;
  }
  for (const char c : keys) {
    if (static_cast<std::uint8_t>(c) < 0x80) {
      ascii_out += c;
    } else {
      ++high_out;
    }
  }
  fuzz::Check(ascii_out == ascii_in, "the ASCII bytes did not come out as they went in");
  fuzz::Check(high_out <= leads, "a key from 0x80 came without a character begun");

  // Through the pipeline: UTF-8 from the start, or from a point on.
  const Run cp437 = Pipeline(bytes, lengths, std::string::npos);
  const std::size_t from = as_utf8.empty() ? 0 : at % (as_utf8.size() + 1);
  fuzz::Check(Pipeline(as_utf8, lengths, 0) == cp437, "a UTF-8 caller got other keys than a CP437 one");
  fuzz::Check(Pipeline(as_utf8, lengths, from) == cp437, "keys typed before UTF-8 was known were read wrongly");
  return 0;
}
