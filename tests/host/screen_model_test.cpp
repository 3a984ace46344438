// The host's model of a browser caller's screen: a repaint fed to a fresh
// terminal shows what the door's stream showed on the caller's own, and the
// door's next bytes land on both alike (the pen, the cursor, its saved place).

#include "host/screen_model.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/door_host_harness.h"
#include "tests/support/vterm_screen.h"

namespace kavro::test {
namespace {

using host::ScreenCharset;
using host::ScreenModel;

struct Case {
  const char* name;
  ScreenCharset charset;
  std::string stream;  // what the door sent before the caller went away
  std::string next;    // what it sends after the caller is back
};

StreamCharset Terminal(ScreenCharset charset) {
  return charset == ScreenCharset::kUtf8 ? StreamCharset::kUtf8 : StreamCharset::kCp437;
}

// The terminal the caller had, and the fresh one the repaint goes to,
// compared cell by cell and by cursor; empty when alike.
std::string Compare(const VtermScreen& had, const VtermScreen& fresh) {
  std::string diff = ScreenDiff(had, fresh, had.rows());
  if (had.CursorColumn() != fresh.CursorColumn() || had.CursorRow() != fresh.CursorRow()) {
    diff += "cursor at (" + std::to_string(fresh.CursorColumn()) + "," + std::to_string(fresh.CursorRow()) +
            "), was (" + std::to_string(had.CursorColumn()) + "," + std::to_string(had.CursorRow()) + ")\n";
  }
  if (had.CursorVisible() != fresh.CursorVisible()) diff += "cursor visibility differs\n";
  return diff.empty() ? diff : diff + "fresh terminal:\n" + ScreenDump(fresh);
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"menu in colours, cursor hidden", ScreenCharset::kUtf8,
       "\x1b[2J\x1b[1;1f\x1b[?25l\x1b[1;33m[P]\x1b[0;37mlay  \x1b[1;33m[Q]\x1b[0;37muit\x1b[10;20f\x1b[44;1;37m Hi ",
       "X\x1b[0mY\x1b[?25hZ"},
      {"bright colours by 90-97, reverse and blink", ScreenCharset::kUtf8,
       "\x1b[92mgreen\x1b[0m \x1b[7mrev\x1b[27m \x1b[5;31mblink\x1b[25m\x1b[103m bg ", "after"},
      {"a background the clear painted", ScreenCharset::kUtf8, "\x1b[44m\x1b[2J\x1b[5;5Hx\x1b[0m", "\x1b[Kq"},
      {"box drawing and a wide glyph", ScreenCharset::kUtf8,
       "\x1b[3;3H\u2554\u2550\u2550\u2557\x1b[4;3H\u2551\u263a\u2551\x1b[6;1H\u4e2d\u6587", "\u2502"},
      {"scrolled past the last row", ScreenCharset::kUtf8,
       [] {
         std::string s;
         for (int i = 0; i < 40; ++i) s += "line " + std::to_string(i) + "\r\n";
         return s + "\x1b[1;36mlast";
       }(),
       "\r\nmore"},
      {"saved cursor and pen come back", ScreenCharset::kUtf8, "\x1b[5;10H\x1b[1;32m\x1b[s\x1b[0m\x1b[20;1Hlater",
       "\x1b[uback"},
      {"raw CP437 with look-alike controls", ScreenCharset::kCp437,
       "\x1b[2J\x1b[1;1f\xC9\xCD\xCD\xBB\r\n\xBA\x01\x02\xBA\r\n\xC8\xCD\xCD\xBC\x1b[1;35m \x9B\xE1\xFE",
       "\xB0\xB1\xB2"},
  };
  return cases;
}

TEST(ScreenModel, RepaintShowsTheScreenAndTheDoorGoesOnFromIt) {
  for (const Case& c : Cases()) {
    // Fed whole, and a byte at a time (a sequence split between reads).
    for (const bool bytewise : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (bytewise ? ", fed a byte at a time" : ""));
      VtermScreen had(Terminal(c.charset));
      had.Feed(c.stream);
      ScreenModel model(c.charset);
      if (bytewise) {
        for (const char byte : c.stream) model.Feed(std::string_view(&byte, 1));
      } else {
        model.Feed(c.stream);
      }
      VtermScreen fresh(Terminal(c.charset));
      fresh.Feed(model.Repaint());
      EXPECT_EQ(Compare(had, fresh), "");
      had.Feed(c.next);
      fresh.Feed(c.next);
      EXPECT_EQ(Compare(had, fresh), "") << "after the door's next bytes";
    }
  }
}

// The model is fed while the caller is away; a second repaint must come
// from the state the first left, not repeat it blindly.
TEST(ScreenModel, RepaintFollowsWhatCameAfterTheLastOne) {
  ScreenModel model(ScreenCharset::kUtf8);
  VtermScreen had;
  const std::string first = "\x1b[2J\x1b[1;1fScore: 16\x1b[2;1fMoves: 6";
  model.Feed(first);
  had.Feed(first);
  (void)model.Repaint();
  const std::string later = "\x1b[1;8f32\x1b[2;8f7 \x1b[3;1H\x1b[41m";
  model.Feed(later);
  had.Feed(later);
  VtermScreen fresh;
  fresh.Feed(model.Repaint());
  EXPECT_EQ(Compare(had, fresh), "");
  EXPECT_TRUE(RowShows(fresh, 1, "Score: 32"));
}

// Whatever a door writes while nobody watches, the model keeps the memory
// it had: megabytes of text, endless parameters, escape strings that never
// end, and random bytes, read as the host reads a door (16 kB at most).
TEST(ScreenModel, MemoryStaysWhatItWasWhateverIsFed) {
  constexpr std::size_t kRead = 16 * 1024;
  auto feed = [](ScreenModel& model, std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += kRead) model.Feed(bytes.substr(at, kRead));
  };
  ScreenModel model(ScreenCharset::kUtf8);
  feed(model, "\x1b[2J" + std::string(kRead, 's'));
  const std::size_t start = model.HeldBytes();
  std::mt19937 random(25);
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string parameters = "\x1b[";
  for (int i = 0; i < 100000; ++i) parameters += i % 2 == 0 ? "1;" : "2:";
  const std::vector<std::string> floods = {
      std::string(1 << 20, 'x') + "\r\n",
      "\x1b[" + std::string(1 << 20, '9') + "m",
      parameters + "m",
      "\x1b]0;" + std::string(1 << 20, 't') + "\x07",
      "\x1bP$q" + std::string(1 << 20, 'd') + "\x1b\\",
      "\x1b_" + std::string(1 << 20, 'a'),
      noise,
  };
  for (const std::string& flood : floods) feed(model, flood);
  EXPECT_EQ(model.HeldBytes(), start);
  // Still a terminal: a clear and a word come through.
  model.Feed("\x18\x1b[0m\x1b[2J\x1b[1;1Hafter");
  VtermScreen fresh;
  fresh.Feed(model.Repaint());
  EXPECT_TRUE(RowShows(fresh, 1, "after")) << ScreenDump(fresh);
}

}  // namespace
}  // namespace kavro::test
