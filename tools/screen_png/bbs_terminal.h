#pragma once
// A caller's ANSI BBS terminal: libvterm, plus the one habit of ANSI.SYS
// that libvterm lacks. "ESC [ s" saves the cursor position and "ESC [ u"
// goes back to it (position only, the colours stay); libvterm reads
// "ESC [ s" as DECSLRM instead and sends the cursor home, which scatters any
// art drawn line by line from a saved position.

#include <string>
#include <string_view>

#include "tests/support/vterm_screen.h"

namespace kavro::tools::png {

class BbsTerminal {
 public:
  BbsTerminal() = default;

  // Screen bytes (telnet already taken out), raw CP437; may split anywhere.
  void Feed(std::string_view bytes);

  const kavro::test::VtermScreen& screen() const { return screen_; }

 private:
  kavro::test::VtermScreen screen_{kavro::test::StreamCharset::kCp437};
  std::string pending_;  // a possible "ESC [" start cut off at the end of a chunk
  int saved_column_ = 1;
  int saved_row_ = 1;
};

}  // namespace kavro::tools::png
