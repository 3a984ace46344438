// The host's model of a browser caller's screen fed arbitrary door output in
// arbitrary splits: libvterm behind its guard never faults, the model's
// memory stays what it was, and a repaint shows what it was made from: in
// CP437, where every glyph is one the repaint can send, a terminal that took
// it repaints the same; in UTF-8, where a stray combining mark or an odd
// width cannot be drawn back as it stood, the second repaint is the third.

#include <cstdint>
#include <string>
#include <string_view>

#include "host/screen_model.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using kavro::fuzz::Check;
using kavro::fuzz::Input;
using kavro::fuzz::Split;
using kavro::host::ScreenCharset;
using kavro::host::ScreenModel;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  const ScreenCharset charset = input.Byte() % 2 == 0 ? ScreenCharset::kUtf8 : ScreenCharset::kCp437;
  const std::string_view lengths = input.Take(input.Byte() % 32);
  const std::string_view payload = input.Rest();

  ScreenModel model(charset);
  model.Feed(std::string(16 * 1024, ' '));  // the largest read the host makes
  const std::size_t held = model.HeldBytes();
  for (const std::string_view piece : Split(payload, lengths)) model.Feed(piece);
  Check(model.HeldBytes() == held, "the model grew");

  auto repaint_of = [charset](const std::string& repaint) {
    ScreenModel fresh(charset);
    fresh.Feed(repaint);
    return fresh.Repaint();
  };
  const std::string first = model.Repaint();
  const std::string second = repaint_of(first);
  if (charset == ScreenCharset::kCp437) {
    Check(second == first, "a repaint of the repaint differs");
  } else {
    Check(repaint_of(second) == second, "a repaint of a repainted screen differs");
  }
  return 0;
}
