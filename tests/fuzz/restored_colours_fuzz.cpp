// The colours across a restored cursor on arbitrary bytes, cut anywhere:
//   - the pieces give what the whole gives;
//   - every character is drawn in the same colours by a terminal that
//     brings the saved colours back with the cursor (xterm's way) fed the
//     output as by a PC's driver (position only) fed the input, wherever
//     both terminals' colours are ones the pass follows;
//   - and the characters drawn are the input's, in order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/terminal/escape_tokenizer.h"
#include "door/terminal/restored_colours.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace kavro;
using terminal::EscapeState;
using terminal::EscapeToken;
using terminal::EscapeTokenKind;
using terminal::Pen;

// The pen each character is drawn with (nullopt where it is not followed).
struct Drawn {
  std::vector<std::optional<Pen>> pens;
  std::string text;
};

Drawn Draw(std::string_view bytes, bool restores_colours) {
  terminal::EscapeTokenizer tokenizer(64);
  Pen pen;
  Pen saved;
  Drawn drawn;
  const auto see = [&](const EscapeToken& token) {
    if (token.kind == EscapeTokenKind::kText || token.kind == EscapeTokenKind::kControl) {
      for (const char c : token.bytes) {
        drawn.pens.push_back(pen.known ? std::optional<Pen>(pen) : std::nullopt);
        drawn.text += c;
      }
      return;
    }
    if (token.kind != EscapeTokenKind::kSequence) return;
    if (token.state != EscapeState::kCsiEntry && token.state != EscapeState::kCsiParam) return;
    const std::string_view parameters = token.bytes.substr(2, token.bytes.size() - 3);
    if (token.Final() == 'm') pen = terminal::AfterRendition(pen, parameters);
    if (token.Final() == 's' && parameters.empty()) saved = pen;
    if (token.Final() == 'u' && parameters.empty() && restores_colours) pen = saved;
  };
  tokenizer.Feed(bytes, see);
  tokenizer.Cut(see);
  return drawn;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::string_view lengths = in.Take(in.Byte() % 32);
  // CAN at the end cancels a sequence left open, so nothing stays held.
  const std::string bytes = std::string(in.Rest()) + "\x18";

  terminal::RestoredColours whole;
  const std::string out = whole.Pass(bytes);
  terminal::RestoredColours cut;
  std::string pieces;
  for (const std::string_view piece : fuzz::Split(bytes, lengths)) pieces += cut.Pass(piece);
  fuzz::Check(pieces == out, "the bytes in pieces gave other bytes than whole");

  const Drawn pc = Draw(bytes, false);
  const Drawn modern = Draw(out, true);
  fuzz::Check(modern.text == pc.text, "the characters drawn are not the input's");
  for (std::size_t i = 0; i < pc.pens.size(); ++i) {
    if (pc.pens[i] && modern.pens[i]) {
      fuzz::Check(*pc.pens[i] == *modern.pens[i], "a character is drawn in other colours than on a PC");
    }
  }
  return 0;
}
