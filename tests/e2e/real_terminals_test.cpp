// Real terminals call the door through the door host and a real telnet
// client, with nothing set for the door's character set: the door asks each,
// and gives each the set it reads. tmux and xterm in UTF-8 mode read UTF-8;
// xterm in its 8-bit mode draws one column per byte, as a CP437 terminal
// does. PuTTY dials by its own telnet, and reads UTF-8 as installed and CP437
// once its settings say so. The run's line in the system log says which the
// caller got; tmux's own screen shows the art as it should. A terminal that
// is not installed is skipped, saying so. And every piece of the game's art,
// as the door sends it, looks in tmux as it does on the door's own screen.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "door/output/output.h"
#include "door/transport/socket_transport.h"
#include "game/tile_art.h"
#include "tests/support/caller_socket.h"
#include "tests/support/door_directory.h"
#include "tests/support/door_host_harness.h"
#include "tests/support/door_process.h"
#include "tests/support/kit_reset.h"
#include "tests/support/log_catcher.h"
#include "tests/support/screen_assertions.h"
#include "tests/support/temp_dir.h"

namespace kavro::test {
namespace {

bool Installed(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

#define SKIP_UNLESS_INSTALLED(program, package) \
  if (!Installed(program))                      \
  GTEST_SKIP() << program << " is not installed (apt-get install " << package << "): this real terminal was not tried"

// Runs a shell command; what it printed.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// The door host with the sysop's console kept and the system log caught.
struct Board {
  DoorDirectory dir;
  TempDir scratch;
  LogCatcher log{scratch / "log"};
  std::optional<Host> host{std::in_place, dir.path(), [this] {
                             HostConfig config;
                             config.console_log = true;
                             config.env["KAVRO_CHARSET"] = "utf8";
                             config.system_log = &log;
                             return config;
                           }()};
  std::string telnet = "telnet 127.0.0.1 " + std::to_string(host->port());

  bool Logging() const { return host->log().rfind("nolog", 0) != 0; }

  // The run's log line once the caller has reached the menu (past the
  // character-set question) and the board went down; empty if the menu
  // never came.
  std::string RunLineOnceDecided() {
    FileFeed console(dir / "nodes" / "1" / "CONSOLE.LOG", StreamCharset::kUtf8);
    const bool menu = console.WaitUntil([](const VtermScreen& s) { return ScreenShows(s, kMenuText); }, kStateTimeout);
    host.reset();
    if (!menu) return {};
    const std::vector<std::string> lines = log.Messages();
    return lines.empty() ? std::string() : lines.back();
  }
};

TEST(RealTerminal, TmuxGetsUtf8ByItself) {
  SKIP_UNLESS_INSTALLED("tmux", "tmux");
  SKIP_UNLESS_INSTALLED("telnet", "inetutils-telnet");
  Board board;
  if (!board.Logging()) GTEST_SKIP() << kNoLogNamespace;
  const std::string tmux = "LC_ALL=C.UTF-8 tmux -L kavro-test-" + std::to_string(getpid()) + " -f /dev/null ";
  ASSERT_EQ(std::system((tmux + "new-session -d -x 80 -y 25 '" + board.telnet + "'").c_str()), 0);
  std::string pane;
  // The menu comes up while the title's two tiles still grow in.
  const auto drawn = [&] {
    return pane.find(kMenuText) != std::string::npos && pane.find("\u2588") != std::string::npos;
  };
  for (int i = 0; i < 300 && !drawn(); ++i) {
    std::this_thread::sleep_for(100ms);
    pane = Output(tmux + "capture-pane -p");
  }
  const std::string run = board.RunLineOnceDecided();
  [[maybe_unused]] const int killed = std::system((tmux + "kill-server").c_str());  // the server may be gone already
  EXPECT_NE(run.find(", UTF-8: "), std::string::npos) << run;
  EXPECT_NE(pane.find(kMenuText), std::string::npos) << pane;
  EXPECT_NE(pane.find("\u2588"), std::string::npos) << "the art's blocks, drawn as blocks:\n" << pane;
  EXPECT_EQ(pane.find("\uFFFD"), std::string::npos) << "nothing the pane could not read:\n" << pane;
}

// A pane's rows as tmux gives them (its cells' colours in escape sequences,
// a line feed after each row) as the bytes that draw them from the top.
std::string PaneDrawing(const std::string& captured) {
  std::string rows = "\x1b[H";
  for (std::size_t from = 0; from < captured.size();) {
    const std::size_t end = std::min(captured.find('\n', from), captured.size());
    if (from > 0) rows += "\r\n";  // no line feed after the last row: the screen would scroll
    rows += captured.substr(from, end - from);
    from = end + 1;
  }
  return rows;
}

// The art draws its cells with "save cursor" before its colours in places
// (the first "2" face): tmux, as xterm and the browser's terminal,
// brings the saved colours back with the cursor, which a PC does not.
TEST(RealTerminal, TmuxShowsEveryPieceOfArtAsTheDoorsScreenDoes) {
  SKIP_UNLESS_INSTALLED("tmux", "tmux");
  TempDir dir;
  std::ofstream(dir / "tmux.conf") << "set -g status off\n";
  // A server of its own, on a socket named for this process, ended however the test ends.
  struct Server {
    std::string tmux;
    ~Server() { [[maybe_unused]] const int killed = std::system((tmux + "kill-server").c_str()); }
  } server{"LC_ALL=C.UTF-8 tmux -L kavro-art-" + std::to_string(getpid()) + " -f " + (dir / "tmux.conf").string() +
           " "};
  const std::string& tmux = server.tmux;
  game::InitTileArt();
  struct Piece {
    std::string name;
    const std::string* bytes;
    bool cell;
  };
  std::vector<Piece> pieces;
  for (std::size_t i = 1; i < game::TileArt.SpawnFrames.size(); ++i)
    pieces.push_back({"SpawnFrames[" + std::to_string(i) + "]", &game::TileArt.SpawnFrames[i], true});
  for (std::size_t i = 0; i < game::TileArt.TileFaces.size(); ++i)
    pieces.push_back({"TileFaces[" + std::to_string(i) + "]", &game::TileArt.TileFaces[i], true});
  for (std::size_t i = 1; i < game::TileArt.TitleScreens.size(); ++i)
    pieces.push_back({"TitleScreens[" + std::to_string(i) + "]", &game::TileArt.TitleScreens[i], false});
  for (const auto& [name, bytes] :
       {std::pair{"BoardFrame", &game::TileArt.BoardFrame}, std::pair{"WinScreen", &game::TileArt.WinScreen},
        std::pair{"LoseScreen", &game::TileArt.LoseScreen}, std::pair{"CreditsScreen", &game::TileArt.CreditsScreen}})
    pieces.push_back({name, bytes, false});

  // A piece as the door sends it to a UTF-8 caller; the door's own screen of
  // it is left in the console model.
  const auto draw = [&](const Piece& piece) {
    ResetKit();
    CallerSocket caller;
    door::SocketUseUtf8();
    door::DoorClrScr();
    door::DoorWrite("\x1b[0m");  // as a spawn frame leaves it, before a face
    if (piece.cell) door::DoorGotoXY(42, 16);
    door::DoorWrite(*piece.bytes);
    return caller.Received();
  };
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::filesystem::path file = dir / ("piece" + std::to_string(i));
    std::ofstream(file, std::ios::binary) << draw(pieces[i]);
    const std::string window = " -n w" + std::to_string(i) + " 'cat " + file.string() + "; exec sleep 600'";
    const std::string start = i == 0 ? "new-session -d -x 80 -y 25" : "new-window -d";
    ASSERT_EQ(std::system((tmux + start + window).c_str()), 0);
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // Drawn once two captures a moment apart agree and show something.
    const std::string capture = tmux + "capture-pane -e -p -N -t :w" + std::to_string(i);
    std::string pane;
    std::string last;
    for (int tries = 0; tries < 100 && (pane.empty() || pane != last); ++tries) {
      last = pane;
      std::this_thread::sleep_for(50ms);
      pane = Output(capture);
      if (pane.find_first_not_of(" \n") == std::string::npos) pane.clear();
    }
    VtermScreen screen(StreamCharset::kUtf8);
    screen.Feed(PaneDrawing(pane));
    draw(pieces[i]);
    EXPECT_TRUE(ShowsConsole(screen, 25)) << pieces[i].name << ", in tmux:\n" << pane;
  }
}

// A terminal program in its own window, under Xvfb, dialling the door host.
struct XTerminalCase {
  const char* name;
  const char* program;  // in /usr/bin
  const char* package;
  const char* dialer;  // the telnet client the terminal runs; null: it dials itself
  const char* locale;
  // The saved PuTTY session "kavro" as its file holds it; null: none saved.
  const char* putty_session;
  std::vector<std::string> (*args)(const Board& board);
  const char* expected;  // in the run's log line
};

// Failures name the row.
void PrintTo(const XTerminalCase& c, std::ostream* os) { *os << c.name; }

// An X server of its own: Xvfb takes a free display and names it once it
// accepts clients, so no terminal dials a display that is not there yet or
// is another's.
struct VirtualDisplay {
  VirtualDisplay() {
    int ready[2];
    if (pipe(ready) != 0) return;
    DoorLaunch x;
    x.program = "/usr/bin/Xvfb";
    x.args = {"-displayfd", std::to_string(ready[1]), "-nolisten", "tcp", "-screen", "0", "1024x768x24"};
    x.inherit = {ready[1]};
    server.emplace(x);
    close(ready[1]);
    const std::string number = ReadUntil(ready[0], "\n", 10s);
    close(ready[0]);
    if (number.find('\n') != std::string::npos) name = ":" + number.substr(0, number.find('\n'));
  }
  std::optional<DoorProcess> server;
  std::string name;  // empty: the server never said it was ready
};

class RealXTerminal : public testing::TestWithParam<XTerminalCase> {};

TEST_P(RealXTerminal, GetsTheCharacterSetItReads) {
  const XTerminalCase& c = GetParam();
  SKIP_UNLESS_INSTALLED(c.program, c.package);
  SKIP_UNLESS_INSTALLED("Xvfb", "xvfb");
  if (c.dialer != nullptr) {
    SKIP_UNLESS_INSTALLED(c.dialer, "inetutils-telnet");
  }
  Board board;
  if (!board.Logging()) GTEST_SKIP() << kNoLogNamespace;
  // The terminal's own HOME, so that no settings of the machine's user count.
  TempDir home;
  if (c.putty_session != nullptr) {
    std::filesystem::create_directories(home / ".putty" / "sessions");
    std::ofstream(home / ".putty" / "sessions" / "kavro") << c.putty_session;
  }
  VirtualDisplay display;
  ASSERT_FALSE(display.name.empty()) << "Xvfb did not come up";
  DoorLaunch t;
  t.program = std::string("/usr/bin/") + c.program;
  t.args = c.args(board);
  t.env = {{"DISPLAY", display.name}, {"LC_ALL", c.locale}, {"LANG", c.locale}, {"HOME", home.path().string()}};
  DoorProcess terminal(t);
  const std::string run = board.RunLineOnceDecided();
  // Exactly the set, so that "CP437 (no answer)" (no answer came) fails.
  EXPECT_NE(run.find(std::string(", ") + c.expected + ": "), std::string::npos) << run;
}

std::vector<std::string> XtermArgs(const char* mode, const Board& board) {
  return {mode, "-geometry", "80x25", "-e", "sh", "-c", board.telnet};
}

std::vector<std::string> PuttyArgs(std::vector<std::string> options, const Board& board) {
  options.insert(options.end(),
                 {"-geometry", "80x25", "-telnet", "-P", std::to_string(board.host->port()), "127.0.0.1"});
  return options;
}

// PuTTY set to CP437 in its Translation settings. Unticking "override with
// UTF-8 if locale says so" is part of that: in a UTF-8 locale it would
// otherwise read UTF-8 whatever the character set says.
constexpr const char* kPuttyCp437 = "LineCodePage=CP437\nUTF8Override=0\n";

std::vector<std::string> XtermUtf8(const Board& b) { return XtermArgs("-u8", b); }
std::vector<std::string> XtermEightBit(const Board& b) { return XtermArgs("+u8", b); }
std::vector<std::string> PuttyDefault(const Board& b) { return PuttyArgs({}, b); }
std::vector<std::string> PuttySaved(const Board& b) { return PuttyArgs({"-load", "kavro"}, b); }

const XTerminalCase kXTerminals[] = {
    {"xterm_utf8", "xterm", "xterm", "telnet", "C.UTF-8", nullptr, XtermUtf8, "UTF-8"},
    {"xterm_eight_bit", "xterm", "xterm", "telnet", "C", nullptr, XtermEightBit, "CP437"},
    // PuTTY as installed reads UTF-8 with no help from the locale.
    {"putty_default", "putty", "putty", nullptr, "C", nullptr, PuttyDefault, "UTF-8"},
    {"putty_cp437", "putty", "putty", nullptr, "C.UTF-8", kPuttyCp437, PuttySaved, "CP437"},
};

INSTANTIATE_TEST_SUITE_P(Terminals, RealXTerminal, testing::ValuesIn(kXTerminals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavro::test
