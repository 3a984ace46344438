#include "tools/screen_png/bbs_terminal.h"

namespace kavro::tools::png {

void BbsTerminal::Feed(std::string_view bytes) {
  std::string text = pending_;
  text += bytes;
  pending_.clear();
  std::size_t from = 0;  // start of the bytes not yet given to the emulator
  std::size_t at = 0;
  while ((at = text.find('\x1b', at)) != std::string::npos) {
    if (text.size() - at < 3) {
      // "ESC" or "ESC [" at the very end: wait for the byte that decides.
      if (text.size() - at == 1 || text[at + 1] == '[') {
        screen_.Feed(std::string_view(text).substr(from, at - from));
        pending_ = text.substr(at);
        return;
      }
      break;
    }
    if (text[at + 1] == '[' && (text[at + 2] == 's' || text[at + 2] == 'u')) {
      screen_.Feed(std::string_view(text).substr(from, at - from));
      if (text[at + 2] == 's') {
        saved_column_ = screen_.CursorColumn();
        saved_row_ = screen_.CursorRow();
      } else {
        screen_.Feed("\x1b[" + std::to_string(saved_row_) + ";" + std::to_string(saved_column_) + "H");
      }
      at += 3;
      from = at;
      continue;
    }
    ++at;
  }
  screen_.Feed(std::string_view(text).substr(from));
}

}  // namespace kavro::tools::png
