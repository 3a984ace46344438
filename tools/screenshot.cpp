// screenshot: pictures of the caller's screen from a real run of the door.
//
// Starts the door the way a BBS does (a remote run on an inherited socket,
// -N1 -S<fd>, in a fresh door directory with an empty SCORES), plays the
// caller's part from a script, and at chosen points draws the caller's screen
// as a PNG: the bytes the door sent over the socket go through a telnet
// receiver and a real terminal emulator (libvterm, fed CP437, with ANSI.SYS's
// cursor save and restore), and the cells
// are drawn with a PC console font in the 16 VGA colours.
//
//   screenshot [--door PATH] --font FILE.psf [--font FILE.psf ...] [--rows N]
//              [--quiet MS] STEP ...
//
// Steps, in order, each after the door's first screen has settled:
//   keys:TEXT   the caller types TEXT (\e, \r, \n and \\ are escapes), then
//               the screen is left to settle (no byte for MS ms, default 400)
//   shot:FILE   writes the screen, rows 1-N (default 25), as a PNG
//   text        prints the screen's rows as text on standard output
//
// Later fonts fill glyphs the first one lacks; .psf.gz files must be unpacked
// first (tools/pictures.sh does all this).

#include <poll.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "door/terminal/cp437.h"
#include "door/transport/telnet_filter.h"
#include "tests/support/door_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vterm_screen.h"
#include "tools/screen_png/cp437_glyphs.h"
#include "tools/screen_png/png_writer.h"
#include "tools/screen_png/psf_font.h"
#include "tools/screen_png/screen_image.h"

namespace {

using namespace std::chrono_literals;
namespace png = kavro::tools::png;
namespace test = kavro::test;

struct Options {
  std::string door = KAVRO_BINARY;
  std::vector<std::string> fonts;
  int rows = 25;
  int quiet_ms = 400;
  std::vector<std::string> steps;
};

std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 'e': out += '\x1b'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      default: out += text[i]; break;
    }
  }
  return out;
}

bool ParseOptions(int argc, char* argv[], Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      return argv[++i];
    };
    if (a == "--door")
      o.door = value();
    else if (a == "--font")
      o.fonts.push_back(value());
    else if (a == "--rows")
      o.rows = std::atoi(value().c_str());
    else if (a == "--quiet")
      o.quiet_ms = std::atoi(value().c_str());
    else if (a.rfind("keys:", 0) == 0 || a.rfind("shot:", 0) == 0 || a == "text")
      o.steps.push_back(a);
    else
      return false;
  }
  return !o.fonts.empty() && o.rows >= 1 && o.rows <= 25 && o.quiet_ms >= 50;
}

// The caller's side of the connection: what arrives goes to the terminal.
class Caller {
 public:
  Caller(int fd, int quiet_ms) : fd_(fd), quiet_(quiet_ms) {}

  // True once the door has sent something (nothing is taken yet).
  bool WaitForFirstByte() {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 10'000) > 0 && (p.revents & POLLIN) != 0;
  }

  // Reads until the door has sent nothing for the quiet time; false if the
  // connection closed or it never settled.
  bool Settle() {
    const auto until = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      const std::string got = test::ReadUntilQuiet(fd_, quiet_, quiet_ + 100ms);
      screen_.Feed(kavro::door::TelnetFilterFeed(telnet_, got));
      if (got.empty()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
    }
  }
  void Type(const std::string& bytes) { test::WriteAll(fd_, bytes); }
  const test::VtermScreen& screen() const { return screen_; }

 private:
  int fd_;
  std::chrono::milliseconds quiet_;
  kavro::door::TelnetFilter telnet_;
  // Fed raw CP437; it takes ESC [ s and ESC [ u as cursor save and restore.
  test::VtermScreen screen_{test::StreamCharset::kCp437};
};

void PrintText(const test::VtermScreen& screen, int rows) {
  for (int row = 1; row <= rows; ++row) {
    std::string line;
    for (const char c : screen.RowText(row)) {
      kavro::terminal::cp437::AppendUtf8(kavro::terminal::cp437::ToUnicode(static_cast<std::uint8_t>(c)), line);
    }
    std::printf("%2d|%s|\n", row, line.c_str());
  }
}

int Run(const Options& o) {
  std::vector<png::PsfFont> fonts;
  for (const auto& path : o.fonts) fonts.push_back(png::PsfFont::Load(path));
  const png::Cp437Glyphs glyphs(fonts);
  if (!glyphs.missing().empty()) {
    std::fprintf(stderr, "screenshot: no glyph in the fonts for CP437 byte(s):");
    for (const auto b : glyphs.missing()) std::fprintf(stderr, " %02X", b);
    std::fprintf(stderr, " (drawn as a box)\n");
  }

  const test::TempDir door_dir;
  std::filesystem::create_directory(door_dir / "SCORES");
  test::SocketPair link;
  test::DoorLaunch launch;
  // Absolute: the door starts in its own directory.
  launch.program = std::filesystem::absolute(o.door).string();
  launch.args = {"-N1", "-S" + std::to_string(link.door)};
  launch.inherit = {link.door};
  launch.cwd = door_dir.path().string();
  test::DoorProcess door(launch);
  link.CloseDoorEnd();

  Caller caller(link.caller, o.quiet_ms);
  if (!caller.WaitForFirstByte()) {
    throw std::runtime_error("the door sent nothing (is " + launch.program + " the door?)");
  }
  if (!caller.Settle()) throw std::runtime_error("the door's first screen never settled");
  for (const auto& step : o.steps) {
    if (step.rfind("keys:", 0) == 0) {
      caller.Type(Unescape(step.substr(5)));
      if (!caller.Settle()) throw std::runtime_error("the screen never settled after " + step);
    } else if (step.rfind("shot:", 0) == 0) {
      const std::string path = step.substr(5);
      png::WritePng(path, png::RenderScreen(caller.screen(), glyphs, o.rows));
      std::printf("wrote %s\n", path.c_str());
    } else {
      PrintText(caller.screen(), o.rows);
    }
  }
  // The caller hangs up; the door notices within its once-a-second check.
  link.CloseCallerEnd();
  const auto code = door.WaitExit(10s);
  if (!code) {
    std::fprintf(stderr, "screenshot: the door did not end after the hang-up\n");
  } else if (*code != 0) {
    std::fprintf(stderr, "screenshot: the door ended with code %d\n", *code);
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  // A door that is gone shows as a failed write, not a silent end.
  std::signal(SIGPIPE, SIG_IGN);
  Options o;
  try {
    if (!ParseOptions(argc, argv, o)) {
      std::fprintf(stderr,
                   "usage: screenshot [--door PATH] --font FILE.psf [--font ...] [--rows N] [--quiet MS]\n"
                   "                  [keys:TEXT | shot:FILE.png | text] ...\n");
      return 2;
    }
    return Run(o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "screenshot: %s\n", e.what());
    return 1;
  }
}
