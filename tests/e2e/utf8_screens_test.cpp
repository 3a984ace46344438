// A caller with a UTF-8 terminal (-U) sees what a CP437 caller sees. Two
// runs of the door with the same seed and the same keys, one with -U: at
// every point where the door waits for a key, the CP437 caller's screen and
// the UTF-8 caller's screen (terminal emulators fed the data bytes from each
// socket, or each standard output in stdio mode) hold the same cells, and
// everything the -U run sent is UTF-8. Both run on the fast clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/terminal/utf8_caller_stream.h"
#include "door/terminal/utf8_translation.h"
#include "door/transport/telnet_filter.h"
#include "tests/support/door_directory.h"
#include "tests/support/door_host_harness.h"
#include "tests/support/door_process.h"

namespace kavro::test {
namespace {

using namespace std::string_literals;

// Long beside an animation frame on the fast clock (8 ms): the door waits for a key.
constexpr auto kQuiet = 150ms;

// Where the first byte that is not UTF-8 is, or npos.
std::size_t FirstNonUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (b < 0x80)
      length = 1;
    else if (b >= 0xC2 && b <= 0xDF)
      length = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else
      return i;
    if (i + length > s.size()) return i;
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return i;
    }
    i += length;
  }
  return std::string_view::npos;
}

// The first place where a UTF-8 stream holds a byte a UTF-8 terminal takes
// as a control though a PC draws it as a glyph, or draws or erases in the
// terminal's own default colours (after a reset that set no colour, or
// before any); empty when there is none.
std::string GlyphOrDefaultColourFault(std::string_view s) {
  bool fg_default = true, bg_default = true;
  const auto where = [&s](std::size_t i, const char* what) {
    return std::string(what) + " at byte " + std::to_string(i) + ": " +
           testing::PrintToString(std::string(s.substr(i < 24 ? 0 : i - 24, 48)));
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b == 0x1B && i + 1 < s.size() && s[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < s.size() && static_cast<unsigned char>(s[end]) >= 0x20 && static_cast<unsigned char>(s[end]) <= 0x3F)
        ++end;
      if (end >= s.size()) break;
      const std::string_view params = s.substr(i + 2, end - i - 2);
      const char final_byte = s[end];
      if (final_byte == 'm') {
        std::vector<int> numbers{0};
        for (const char c : params) {
          if (c == ';')
            numbers.push_back(0);
          else if (c >= '0' && c <= '9')
            numbers.back() = numbers.back() * 10 + (c - '0');
        }
        for (std::size_t k = 0; k < numbers.size(); ++k) {
          const int n = numbers[k];
          if (n == 0)
            fg_default = bg_default = true;
          else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97))
            fg_default = false;
          else if (n == 39)
            fg_default = true;
          else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107))
            bg_default = false;
          else if (n == 49)
            bg_default = true;
        }
      } else if (std::string_view("JK@LMPX").find(final_byte) != std::string_view::npos && bg_default) {
        return where(i, "an erase in the terminal's default background");
      }
      i = end;
      continue;
    }
    if (b == 0x1B) {
      ++i;  // a two-byte escape
      continue;
    }
    if (b == 0x7F || (b < 0x20 && b != 0x00 && b != 0x07 && b != 0x08 && b != '\n' && b != '\r')) {
      return where(i, "a CP437 glyph byte sent raw");
    }
    const bool draws = (b >= 0x20 && b < 0x7F) || b >= 0xC0;  // continuation bytes draw nothing more
    if (draws && (fg_default || bg_default)) return where(i, "text in the terminal's default colours");
  }
  return "";
}

// How the caller is joined to the door.
enum class Link { kSocket, kStdio };

// What the caller's terminal is shown: on a socket, the data bytes with
// telnet taken out; on standard output, every byte.
class CallerFeed : public ScreenFeed {
 public:
  CallerFeed(int fd, Link link, StreamCharset charset) : ScreenFeed(charset), fd_(fd), link_(link) {}
  const std::string& data() const { return data_; }

 protected:
  int ReadFd() const override { return fd_; }
  void Take(std::string_view bytes) override {
    Record(bytes);
    const std::string data = link_ == Link::kSocket ? door::TelnetFilterFeed(telnet_, bytes) : std::string(bytes);
    data_ += data;
    FeedScreen(data);
  }

 private:
  int fd_;
  Link link_;
  door::TelnetFilter telnet_;
  std::string data_;
};

// The door, seeded, as a board starts it: -N1 -S<fd> on an inherited
// socket, or -X with a DOOR32.SYS and the caller on pipes.
class SeededRun {
 public:
  SeededRun(Link link, bool utf8)
      : link_(link),
        door_(Launch(dir_, link, socket_.door, utf8)),
        caller_(link == Link::kSocket ? socket_.caller : door_.output_fd(), link,
                utf8 ? StreamCharset::kUtf8 : StreamCharset::kCp437) {
    socket_.CloseDoorEnd();
  }
  CallerFeed& caller() { return caller_; }
  void Type(std::string_view keys) {
    if (link_ == Link::kSocket) {
      WriteAll(socket_.caller, keys);
    } else {
      door_.SendToStdin(keys);
    }
  }
  std::optional<int> WaitExit() { return door_.WaitExit(kStateTimeout); }

 private:
  static DoorLaunch Launch(const DoorDirectory& dir, Link link, int fd, bool utf8) {
    DoorLaunch launch;
    launch.program = TestProgram("seeded_kavro");
    launch.args = {"-R2048"};
    if (link == Link::kSocket) {
      launch.args.insert(launch.args.end(), {"-N1", "-S" + std::to_string(fd)});
      launch.inherit = {fd};
    } else {
      Door32Sys fields;
      fields.handle = fd;  // named, and left alone in stdio mode
      launch.args.insert(launch.args.end(), {"-X", "-D" + dir.WriteDoor32Sys(fields)});
      launch.link = CallerLink::kPipes;
    }
    // The CP437 run is told, so that its stream holds no question to compare.
    launch.args.push_back(utf8 ? "-u" : "-c");
    // The animations are not the point: the fast clock shortens them.
    launch.env["KAVRO_CLOCK_SCALE"] = std::to_string(kFastDoorScale);
    launch.cwd = dir.path().string();
    return launch;
  }

  Link link_;
  DoorDirectory dir_;
  SocketPair socket_;
  DoorProcess door_;
  CallerFeed caller_;
};

class Utf8Screens : public testing::TestWithParam<Link> {
 protected:
  // Both callers type the keys.
  void Type(std::string_view keys) {
    before_ = AllText(cp437_.caller().screen());
    cp437_.Type(keys);
    utf8_.Type(keys);
  }

  // Once both screens show `reached` and both lines have been quiet a while
  // (the door waits for a key), the two screens hold the same cells.
  void ExpectSameAt(const char* point, const std::function<bool(const VtermScreen&)>& reached) {
    for (SeededRun* run : {&cp437_, &utf8_}) {
      if (!run->caller().WaitFor(reached, point)) return;
      run->caller().WaitQuiet(kQuiet);
    }
    const std::string diff = ScreenDiff(cp437_.caller().screen(), utf8_.caller().screen(), 25);
    EXPECT_EQ(diff, "") << "at " << point << " (CP437 / UTF-8)\nCP437:\n"
                        << ScreenDump(cp437_.caller().screen()) << "UTF-8:\n"
                        << ScreenDump(utf8_.caller().screen());
  }

  static std::string AllText(const VtermScreen& screen) {
    std::string text;
    for (int row = 1; row <= screen.rows(); ++row) text += screen.RowText(row);
    return text;
  }

  // An information screen with its prompt that was not there before the last keys.
  std::function<bool(const VtermScreen&)> NewPromptScreen() const {
    return [before = before_](const VtermScreen& s) { return ScreenShows(s, kContinueText) && AllText(s) != before; };
  }

  std::string before_;  // the screen when the last keys were typed
  SeededRun cp437_{GetParam(), false};
  SeededRun utf8_{GetParam(), true};
};

TEST_P(Utf8Screens, CallerSeesTheCp437CallersScreenAtEveryStablePointOfAVisit) {
  const auto menu = [](const VtermScreen& s) { return RowShows(s, 23, kMenuText); };
  ExpectSameAt("the menu", menu);
  Type("C");
  ExpectSameAt("the credits", NewPromptScreen());
  Type("\r");
  ExpectSameAt("the menu again", menu);
  Type("H");
  ExpectSameAt("help page 1", NewPromptScreen());
  Type("\r");
  ExpectSameAt("help page 2", NewPromptScreen());
  Type("\r");
  ExpectSameAt("help page 3", NewPromptScreen());
  Type("P");  // at the last help prompt P starts a game at once
  ExpectSameAt("a new game", [](const VtermScreen& s) { return ShownMoves(s) == 0; });

  // The same seed and keys make the same moves; each is left to finish its
  // animation before the next.
  const std::string_view arrows[] = {kLeft, kUp, kRight, kDown, kLeft, kDown};
  for (const std::string_view arrow : arrows) {
    Type(arrow);
    for (SeededRun* run : {&cp437_, &utf8_}) run->caller().WaitQuiet(kQuiet);
  }
  ExpectSameAt("the board after the moves", [](const VtermScreen& s) { return ShownMoves(s) > 0; });

  Type("Q");
  ExpectSameAt("the lose screen", [](const VtermScreen& s) { return ScreenShows(s, kPlayAgainText); });
  Type("N");
  ExpectSameAt("the scoreboard",
               [](const VtermScreen& s) { return ScreenShows(s, kScoreboardTitle) && ScreenShows(s, kContinueText); });
  Type("\r");
  EXPECT_EQ(cp437_.WaitExit(), 0);
  EXPECT_EQ(utf8_.WaitExit(), 0);

  const std::string& sent = utf8_.caller().data();
  EXPECT_EQ(FirstNonUtf8(sent), std::string_view::npos) << "the -U run sent something that is not UTF-8";
  EXPECT_NE(sent.find("\u2588"), std::string::npos) << "the art's full blocks, as UTF-8";
  EXPECT_NE(sent.find("\u263C"), std::string::npos) << "the spawn animation's sun, as UTF-8";
  EXPECT_EQ(GlyphOrDefaultColourFault(sent), "");
  EXPECT_NE(cp437_.caller().data().find('\xDB'), std::string::npos) << "the same in CP437";
  if (GetParam() == Link::kSocket) {
    // On a socket the door's own output goes out, not a redraw of its
    // screen: byte for byte the CP437 run's, translated.
    EXPECT_TRUE(terminal::utf8::CallerStream().Translate(cp437_.caller().data()) == sent)
        << "the -U run sent other than the CP437 run's bytes as UTF-8 (" << sent.size() << " bytes against "
        << cp437_.caller().data().size() << ")";
    EXPECT_EQ(utf8_.caller().received().substr(0, 6), "\xFF\xFB\x00\xFF\xFB\x01"s) << "the telnet announcements";
  }
}

INSTANTIATE_TEST_SUITE_P(Links, Utf8Screens, testing::Values(Link::kSocket, Link::kStdio),
                         [](const auto& info) { return info.param == Link::kSocket ? "socket" : "stdio"; });

// The door host's --utf8: its callers get UTF-8, whichever way the door is joined to them.
class Utf8HostCallers : public testing::TestWithParam<const char*> {};

TEST_P(Utf8HostCallers, GetTheArtAsUtf8) {
  DoorDirectory dir;
  HostConfig config;
  config.mode = GetParam();
  config.extra_args = {"--utf8"};
  Host host(dir.path(), config);
  TcpCaller caller(host.port());
  ASSERT_TRUE(caller.WaitForText(kMenuText));
  caller.WaitQuiet(300ms);
  EXPECT_EQ(FirstNonUtf8(caller.data()), std::string_view::npos);
  EXPECT_NE(caller.data().find("\u2588"), std::string::npos) << "the art's full blocks, as UTF-8";
  caller.Send("Q");
  EXPECT_NE(host.WaitForLog("node 1: exited with code 0", kStateTimeout), "") << host.log();
}

INSTANTIATE_TEST_SUITE_P(Modes, Utf8HostCallers, testing::Values("door32", "stdio-pty"), [](const auto& info) {
  std::string name = info.param;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
});

}  // namespace
}  // namespace kavro::test
