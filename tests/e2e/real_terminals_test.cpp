// Real terminals call the door through the door host and a real telnet
// client, with nothing set for their character set: the door asks each, and
// gives each the set it reads. tmux and xterm in UTF-8 mode read UTF-8;
// xterm in its 8-bit mode draws one column per byte, as a CP437 terminal
// does. The sysop's console (its log, read by an emulator) says which the
// caller got; tmux's own screen shows the art as it should. A terminal that
// is not installed is skipped, saying so.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/door_directory.h"
#include "tests/support/door_host_harness.h"
#include "tests/support/door_process.h"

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

// The door host with the sysop's console kept, and that console's screen.
struct Board {
  DoorDirectory dir;
  Host host{dir.path(), [] {
              HostConfig config;
              config.console_log = true;
              config.env["KAVRO_CHARSET"] = "utf8";
              return config;
            }()};
  std::string telnet = "telnet 127.0.0.1 " + std::to_string(host.port());

  // Row 25 of the sysop's console once it names the caller's character
  // set; empty if it never did.
  std::string StatusLineOnceDecided() {
    FileFeed console(dir / "nodes" / "1" / "CONSOLE.LOG", StreamCharset::kUtf8);
    console.WaitUntil([](const VtermScreen& s) { return RowShows(s, 25, "UTF-8") || RowShows(s, 25, "CP437"); },
                      kStateTimeout);
    return console.screen().RowText(25);
  }
};

TEST(RealTerminal, TmuxGetsUtf8ByItself) {
  SKIP_UNLESS_INSTALLED("tmux", "tmux");
  SKIP_UNLESS_INSTALLED("telnet", "inetutils-telnet");
  Board board;
  const std::string tmux = "LC_ALL=C.UTF-8 tmux -L kavro-test-" + std::to_string(getpid()) + " -f /dev/null ";
  ASSERT_EQ(std::system((tmux + "new-session -d -x 80 -y 25 '" + board.telnet + "'").c_str()), 0);
  const std::string status = board.StatusLineOnceDecided();
  std::string pane;
  for (int i = 0; i < 300 && pane.find(kMenuText) == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    pane = Output(tmux + "capture-pane -p");
  }
  [[maybe_unused]] const int killed = std::system((tmux + "kill-server").c_str());  // the server may be gone already
  EXPECT_NE(status.find("UTF-8"), std::string::npos) << status;
  EXPECT_EQ(status.find("(no answer)"), std::string::npos) << "the terminal answered: " << status;
  EXPECT_NE(pane.find(kMenuText), std::string::npos) << pane;
  EXPECT_NE(pane.find("\u2588"), std::string::npos) << "the art's blocks, drawn as blocks:\n" << pane;
  EXPECT_EQ(pane.find("\uFFFD"), std::string::npos) << "nothing the pane could not read:\n" << pane;
}

struct XtermCase {
  const char* name;
  const char* mode;  // xterm's own option
  const char* locale;
  const char* expected;  // on the sysop's status line
};

class RealXterm : public testing::TestWithParam<XtermCase> {};

TEST_P(RealXterm, GetsTheCharacterSetItReads) {
  SKIP_UNLESS_INSTALLED("xterm", "xterm");
  SKIP_UNLESS_INSTALLED("Xvfb", "xvfb");
  SKIP_UNLESS_INSTALLED("telnet", "inetutils-telnet");
  const XtermCase& c = GetParam();
  Board board;
  const std::string display = ":" + std::to_string(200 + getpid() % 700);
  DoorLaunch x;
  x.program = "/usr/bin/Xvfb";
  x.args = {display, "-nolisten", "tcp", "-screen", "0", "1024x768x24"};
  DoorProcess xvfb(x);
  const std::string x_socket = "/tmp/.X11-unix/X" + display.substr(1);
  for (int i = 0; i < 100 && access(x_socket.c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(50ms);
  DoorLaunch t;
  t.program = "/usr/bin/xterm";
  t.args = {c.mode, "-geometry", "80x25", "-e", "sh", "-c", board.telnet};
  t.env = {{"DISPLAY", display}, {"LC_ALL", c.locale}, {"LANG", c.locale}};
  DoorProcess xterm(t);
  const std::string status = board.StatusLineOnceDecided();
  EXPECT_NE(status.find(c.expected), std::string::npos) << status;
  EXPECT_EQ(status.find("(no answer)"), std::string::npos) << "the terminal answered: " << status;
}

INSTANTIATE_TEST_SUITE_P(Modes, RealXterm,
                         testing::Values(XtermCase{"utf8", "-u8", "C.UTF-8", "UTF-8"},
                                         XtermCase{"eight_bit", "+u8", "C", "CP437"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavro::test
