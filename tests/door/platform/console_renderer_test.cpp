// The renderer shows the console model on a terminal: checked by feeding its
// output to a real terminal emulator and comparing cell for cell.

#include "door/platform/console_renderer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "door/input/keys.h"
#include "door/output/output_backpressure.h"
#include "door/platform/clock.h"
#include "door/platform/signals.h"
#include "door/run/door_records.h"
#include "door/terminal/console.h"
#include "door/terminal/cp437.h"
#include "tests/programs/render_scene.h"
#include "tests/support/door_fixture.h"
#include "tests/support/door_process.h"
#include "tests/support/local_keyboard.h"
#include "tests/support/pty.h"
#include "tests/support/screen_assertions.h"
#include "tests/support/vterm_screen.h"

namespace kavro::test {
namespace {

namespace console = kavro::terminal::console;
namespace renderer = kavro::platform::renderer;
using terminal::Charset;
using namespace std::chrono_literals;

constexpr auto kPatience = 10s;  // generous: ASan and a busy machine

StreamCharset StreamOf(Charset charset) {
  return charset == Charset::kUtf8 ? StreamCharset::kUtf8 : StreamCharset::kCp437;
}

const char* NameOf(Charset charset) { return charset == Charset::kUtf8 ? "utf8" : "cp437"; }

// The emulator itself: what the comparisons below stand on.
TEST(VtermScreen, ReadsColoursAsPcNumbersWithBoldAsBright) {
  VtermScreen screen;
  screen.Feed("\x1b[0;31;44mA\x1b[1;33mB\x1b[0;5;37;40mC\x1b[0;36;42mD\x1b[0mE");
  EXPECT_EQ(screen.CellAt(1, 1), (ScreenCell{'A', 4, 1, false}));   // red on blue
  EXPECT_EQ(screen.CellAt(2, 1), (ScreenCell{'B', 14, 1, false}));  // bold brown = yellow
  EXPECT_EQ(screen.CellAt(3, 1), (ScreenCell{'C', 7, 0, true}));
  EXPECT_EQ(screen.CellAt(4, 1), (ScreenCell{'D', 3, 2, false}));
  EXPECT_EQ(screen.CellAt(5, 1), (ScreenCell{'E', 7, 0, false}));  // default colours
  EXPECT_EQ(screen.CellAt(3, 1).attr(), 0x87);
  EXPECT_EQ(screen.CursorColumn(), 6);
  EXPECT_EQ(screen.CursorRow(), 1);
}

TEST(VtermScreen, TakesGlyphsInUtf8AndRawCp437Alike) {
  std::string utf8;
  const std::string raw = "\x01\xB0\xC9\xCD\xBB\xFE\x7F";
  for (const char c : raw) kavro::terminal::cp437::AppendUtf8(kavro::terminal::cp437::ToUnicode(c), utf8);
  VtermScreen from_utf8(StreamCharset::kUtf8);
  VtermScreen from_cp437(StreamCharset::kCp437);
  from_utf8.Feed(utf8);
  // Split inside nothing and everything: CP437 is one byte a glyph.
  for (const char c : raw) from_cp437.Feed(std::string(1, c));
  EXPECT_EQ(from_utf8.RowText(1).substr(0, raw.size()), raw);
  EXPECT_EQ(from_cp437.RowText(1).substr(0, raw.size()), raw);
  // CR, LF and ESC still act in CP437.
  from_cp437.Feed("\r\n\x1b[3;5Hx");
  EXPECT_EQ(from_cp437.CellAt(5, 3).ch, 'x');
}

TEST(VtermScreen, ReportsCursorVisibility) {
  VtermScreen screen;
  EXPECT_TRUE(screen.CursorVisible());
  screen.Feed("\x1b[?25l");
  EXPECT_FALSE(screen.CursorVisible());
  screen.Feed("\x1b[?25h");
  EXPECT_TRUE(screen.CursorVisible());
}

TEST(VtermScreen, DiffNamesTheFirstDifferingCells) {
  console::Reset();
  console::WriteCells("AB", 1, 2, 0x1E);
  VtermScreen screen;
  screen.Feed("\x1b[2;1H\x1b[1;33;44mA\x1b[0;33;44mB");
  const std::string diff = DiffWithConsole(screen, 24);
  EXPECT_NE(diff.find("1 cell(s) differ"), std::string::npos) << diff;
  EXPECT_NE(diff.find("(2,2)"), std::string::npos) << diff;
  screen.Feed("\x1b[2;2H\x1b[1;33;44mB");
  EXPECT_TRUE(ShowsConsole(screen, 24));
  console::Reset();
}

// --- The renderer in this process, drawing into a pipe ---------------------

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// What the renderer writes, read back after each Present.
class RenderedPipe {
 public:
  RenderedPipe() {
    if (pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    fcntl(fds_[1], F_SETFL, 0);             // the renderer writes blocking, as to a terminal
    fcntl(fds_[1], F_SETPIPE_SZ, 1 << 20);  // room for any frame: Present must never block here
  }
  ~RenderedPipe() {
    close(fds_[0]);
    close(fds_[1]);
  }
  int write_fd() const { return fds_[1]; }
  std::string Take() {
    std::string out;
    char buffer[8192];
    for (;;) {
      const ssize_t n = read(fds_[0], buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int fds_[2];
};

class RendererTest : public ::testing::TestWithParam<Charset> {
 protected:
  void SetUp() override {
    console::Reset();
    renderer::UseDescriptorForTests(pipe_.write_fd(), GetParam());
  }
  void TearDown() override {
    renderer::Disable();
    console::Reset();
  }
  // Presents and shows the update on the emulated terminal; returns the update.
  std::string PresentOnto(VtermScreen& screen) {
    renderer::Present();
    const std::string update = pipe_.Take();
    screen.Feed(update);
    return update;
  }
  static ::testing::AssertionResult CaretMatches(const VtermScreen& screen) {
    if (screen.CursorColumn() == console::AbsoluteCursorColumn() &&
        screen.CursorRow() == console::AbsoluteCursorRow() && screen.CursorVisible() == console::CursorVisible()) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "caret at (" << screen.CursorColumn() << "," << screen.CursorRow() << ")"
                                         << (screen.CursorVisible() ? " shown" : " hidden") << ", console cursor at ("
                                         << console::AbsoluteCursorColumn() << "," << console::AbsoluteCursorRow()
                                         << ")" << (console::CursorVisible() ? " shown" : " hidden");
  }
  RenderedPipe pipe_;
};

TEST_P(RendererTest, TheTerminalShowsTheModelStepByStep) {
  VtermScreen screen(StreamOf(GetParam()));
  for (int step = 1; step <= kRenderSceneSteps; ++step) {
    DrawRenderScene(step);
    PresentOnto(screen);
    EXPECT_TRUE(ShowsConsole(screen, 25)) << "step " << step;
    EXPECT_TRUE(CaretMatches(screen)) << "step " << step;
  }
}

TEST_P(RendererTest, OnlyChangesAreSent) {
  VtermScreen screen(StreamOf(GetParam()));
  DrawRenderScene(1);
  const std::string frame = PresentOnto(screen);
  EXPECT_EQ(PresentOnto(screen), "") << "nothing changed";
  console::SetAttr(0x4E);
  EXPECT_EQ(PresentOnto(screen), "") << "an attribute alone shows nothing";

  // A moved cursor is only a caret move.
  console::GotoXY(30, 4);
  const std::string move = PresentOnto(screen);
  EXPECT_LT(move.size(), 12u) << ::testing::PrintToString(move);
  EXPECT_TRUE(CaretMatches(screen));

  // A few changed cells reach a blank terminal and nothing else does.
  console::WriteCells("Zz", 40, 20, 0x4E);
  console::WriteCells("\xDB", 80, 25, 0x0A);
  VtermScreen blank(StreamOf(GetParam()));
  const std::string update = PresentOnto(screen);
  blank.Feed(update);
  EXPECT_LT(update.size(), 80u) << ::testing::PrintToString(update);
  EXPECT_LT(update.size() * 20, frame.size());
  EXPECT_TRUE(ShowsConsole(screen, 25));
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const ScreenCell cell = blank.CellAt(column, row);
      const bool changed = (row == 20 && (column == 40 || column == 41)) || (row == 25 && column >= 79);
      if (changed) continue;  // (79,25) is drawn again to push (80,25) into place
      EXPECT_EQ(cell.ch, ' ') << "(" << column << "," << row << ") was sent again";
    }
  }
  EXPECT_EQ(blank.CellAt(40, 20), (ScreenCell{'Z', 14, 4, false}));
  EXPECT_EQ(blank.CellAt(80, 25), (ScreenCell{0xDB, 10, 0, false}));
}

TEST_P(RendererTest, RandomOperationsKeepTheTerminalEqualToTheModel) {
  VtermScreen screen(StreamOf(GetParam()));
  std::mt19937 random(20240307);
  auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int round = 1; round <= 400; ++round) {
    const int ops = pick(1, 4);
    for (int i = 0; i < ops; ++i) {
      switch (pick(0, 11)) {
        case 0:
        case 1:
        case 2: {
          std::string text;
          for (int n = pick(1, 30); n > 0; --n) {
            // Mostly printable, sometimes any byte: controls, ESC, CP437 art.
            text += static_cast<char>(pick(0, 3) == 0 ? pick(0, 255) : pick(0x20, 0x7E));
          }
          console::WriteText(text);
          break;
        }
        case 3: console::SetAttr(static_cast<std::uint8_t>(pick(0, 255))); break;
        case 4: console::GotoXY(pick(0, 81), pick(0, 26)); break;
        case 5: {
          std::string cells;
          for (int n = pick(1, 12); n > 0; --n) cells += static_cast<char>(pick(0, 255));
          console::WriteCells(cells, pick(-5, 80), pick(1, 25), static_cast<std::uint8_t>(pick(0, 255)));
          break;
        }
        case 6: console::InsertLine(); break;
        case 7: console::DeleteLine(); break;
        case 8: console::ClearToEndOfLine(); break;
        case 9:
          if (pick(0, 3) == 0) {
            console::SetWindow(1, 1, 80, pick(0, 1) ? 24 : 25);
          } else {
            const int left = pick(1, 70);
            const int top = pick(1, 20);
            console::SetWindow(left, top, pick(left, 80), pick(top, 25));
          }
          break;
        case 10:
          if (pick(0, 4) == 0) console::ClearWindow();
          break;
        case 11:
          if (pick(0, 1)) {
            console::CursorOff();
          } else {
            console::CursorOn();
          }
          break;
      }
    }
    PresentOnto(screen);
    ASSERT_TRUE(ShowsConsole(screen, 25)) << "round " << round;
    ASSERT_TRUE(CaretMatches(screen)) << "round " << round;
  }
}

TEST_P(RendererTest, RestorePutsTheSysopsTerminalBackOnAFreshLine) {
  renderer::UseDescriptorForTests(pipe_.write_fd(), GetParam(), renderer::Side::kSysop);
  VtermScreen screen(StreamOf(GetParam()));
  DrawRenderScene(1);
  DrawRenderScene(2);  // caret hidden, a blinking bright pen last
  console::WriteCells("x", 5, 5, 0xCE);
  console::GotoXY(5, 5);
  PresentOnto(screen);
  ASSERT_FALSE(screen.CursorVisible());
  renderer::Restore();
  screen.Feed(pipe_.Take());
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 25);
  // The door's screen moved up one row for the fresh line; its last row is on row 24.
  EXPECT_EQ(screen.RowText(24).substr(0, 14), "\xCD\xCD status row ");
  screen.Feed("after");
  EXPECT_EQ(screen.CellAt(1, 25), (ScreenCell{'a', 7, 0, false})) << "colours were not reset";
  // Nothing more is drawn after the restore.
  console::WriteText("more");
  renderer::Present();
  renderer::Restore();
  EXPECT_EQ(pipe_.Take(), "");
}

// The board shows its own screens after the door: the caller's is not scrolled.
TEST_P(RendererTest, RestoreLeavesTheCallersScreenWhereItIs) {
  VtermScreen screen(StreamOf(GetParam()));
  DrawRenderScene(1);
  DrawRenderScene(2);
  PresentOnto(screen);
  renderer::Restore();
  screen.Feed(pipe_.Take());
  EXPECT_TRUE(ShowsConsole(screen, 25)) << "the screen moved";
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 25);
  screen.Feed("x");
  EXPECT_EQ(screen.CellAt(1, 25), (ScreenCell{'x', 7, 0, false})) << "colours were not reset";
}

INSTANTIATE_TEST_SUITE_P(BothCharsets, RendererTest, ::testing::Values(Charset::kUtf8, Charset::kCp437),
                         [](const ::testing::TestParamInfo<Charset>& info) { return NameOf(info.param); });

TEST(RendererCharset, ChosenByTheOverrideThenTheSideThenTheLocale) {
  struct Case {
    const char* forced;
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    bool caller_on_stdio;
    Charset want;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {nullptr, nullptr, nullptr, "en_US.UTF-8", false, Charset::kUtf8},
      {nullptr, nullptr, nullptr, "en_US.utf8", false, Charset::kUtf8},
      {nullptr, nullptr, nullptr, "C", false, Charset::kCp437},
      {nullptr, nullptr, nullptr, nullptr, false, Charset::kCp437},
      {nullptr, "C", nullptr, "en_US.UTF-8", false, Charset::kCp437},   // LC_ALL first
      {nullptr, nullptr, "de_DE.UTF-8", "C", false, Charset::kUtf8},    // then LC_CTYPE
      {nullptr, "", "", "en_GB.UTF-8", false, Charset::kUtf8},          // empty ones do not count
      {nullptr, nullptr, nullptr, "en_US.UTF-8", true, Charset::kCp437},  // a caller gets raw CP437
      {"utf8", nullptr, nullptr, "C", true, Charset::kUtf8},
      {"UTF-8", nullptr, nullptr, "C", false, Charset::kUtf8},
      {"cp437", nullptr, nullptr, "en_US.UTF-8", false, Charset::kCp437},
      {"bogus", nullptr, nullptr, "en_US.UTF-8", false, Charset::kUtf8},  // unknown: as if unset
  };
  // clang-format on
  for (const Case& c : cases) {
    ScopedEnv forced("KAVRO_CHARSET", c.forced);
    ScopedEnv lc_all("LC_ALL", c.lc_all);
    ScopedEnv lc_ctype("LC_CTYPE", c.lc_ctype);
    ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(renderer::ChooseCharset(c.caller_on_stdio), c.want)
        << (c.forced ? c.forced : "-") << " " << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-")
        << " " << (c.lang ? c.lang : "-") << " stdio " << c.caller_on_stdio;
  }
}

// Standard output replaced by a pipe for one scope.
class StdoutToPipe {
 public:
  StdoutToPipe() : saved_(dup(STDOUT_FILENO)) {
    fflush(stdout);
    dup2(pipe_.write_fd(), STDOUT_FILENO);
  }
  ~StdoutToPipe() {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  std::string Take() { return pipe_.Take(); }

 private:
  RenderedPipe pipe_;
  int saved_;
};

TEST(RendererTarget, HostTerminalDrawsOnlyOnATerminalButACallerOnStdioAlways) {
  console::Reset();
  {
    StdoutToPipe out;
    renderer::UseHostTerminal();
    EXPECT_FALSE(renderer::Active());
    console::WriteText("hidden");
    renderer::Present();
    EXPECT_EQ(out.Take(), "");

    ScopedEnv forced("KAVRO_CHARSET", nullptr);
    renderer::UseCallerOnStdio();
    EXPECT_TRUE(renderer::Active());
    EXPECT_EQ(renderer::CurrentCharset(), Charset::kCp437);
    console::WriteText("\xC9");
    renderer::Present();
    const std::string sent = out.Take();
    EXPECT_NE(sent.find("hidden\xC9"), std::string::npos) << ::testing::PrintToString(sent);
    renderer::Disable();
    EXPECT_FALSE(renderer::Active());
    EXPECT_NE(out.Take().find("\x1b[?25h"), std::string::npos) << "disabling puts the terminal back";
    console::WriteText("more");
    renderer::Present();
    EXPECT_EQ(out.Take(), "");
  }
  console::Reset();
}

// --- A program on a real pty -------------------------------------------------

// The terminal mode a new pty has: what the program must leave behind.
termios NewTerminalMode() {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  termios mode{};
  tcgetattr(slave, &mode);
  close(master);
  close(slave);
  return mode;
}

::testing::AssertionResult SameMode(const termios& got, const termios& want) {
  if (got.c_iflag == want.c_iflag && got.c_oflag == want.c_oflag && got.c_cflag == want.c_cflag &&
      got.c_lflag == want.c_lflag && got.c_cc[VMIN] == want.c_cc[VMIN] && got.c_cc[VTIME] == want.c_cc[VTIME] &&
      got.c_cc[VINTR] == want.c_cc[VINTR]) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << std::hex << "lflag 0x" << got.c_lflag << " (want 0x" << want.c_lflag
                                       << "), iflag 0x" << got.c_iflag << " (want 0x" << want.c_iflag << ")";
}

PtyLaunch ProbeLaunch(Charset charset) {
  // The locale says the opposite, so the override is what decides.
  return PtyLaunch{TestProgram("render_probe"),
                   {},
                   {{"KAVRO_CHARSET", NameOf(charset)},
                    {"LC_ALL", ""},
                    {"LC_CTYPE", ""},
                    {"LANG", charset == Charset::kUtf8 ? "C" : "en_US.UTF-8"}}};
}

class RenderProbe : public ::testing::TestWithParam<Charset> {
 protected:
  void SetUp() override { console::Reset(); }
  void TearDown() override { console::Reset(); }
};

TEST_P(RenderProbe, HostTerminalShowsTheModelAndIsPutBackOnExit) {
  const termios new_mode = NewTerminalMode();
  PtyProgram probe(ProbeLaunch(GetParam()));
  VtermScreen screen(StreamOf(GetParam()));
  std::string previous_frame;
  for (int step = 1; step <= kRenderSceneSteps; ++step) {
    if (step > 1) probe.Type("n");
    ASSERT_TRUE(probe.WaitForReport("drawn " + std::to_string(step), kPatience)) << probe.reports();
    const std::string update = probe.TakeOutput();
    screen.Feed(update);
    DrawRenderScene(step);
    EXPECT_TRUE(ShowsConsole(screen, 25)) << "step " << step;
    EXPECT_EQ(screen.CursorColumn(), console::AbsoluteCursorColumn()) << "step " << step;
    EXPECT_EQ(screen.CursorRow(), console::AbsoluteCursorRow()) << "step " << step;
    EXPECT_EQ(screen.CursorVisible(), console::CursorVisible()) << "step " << step;
    if (step == 1) {
      previous_frame = update;
    } else {
      EXPECT_LT(update.size() * 10, previous_frame.size()) << "step " << step << " sent more than its changes";
    }
  }
  const termios running = probe.SlaveMode();
  EXPECT_EQ(running.c_lflag & (ECHO | ICANON | ISIG), 0u) << "keyboard not in raw mode";

  probe.Type("q");
  EXPECT_EQ(probe.WaitExit(kPatience), 0);
  screen.Feed(probe.TakeOutput());
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_EQ(screen.CursorColumn(), 1);
  screen.Feed("$");
  EXPECT_EQ(screen.CellAt(1, screen.CursorRow()), (ScreenCell{'$', 7, 0, false}));
  EXPECT_TRUE(SameMode(probe.SlaveMode(), new_mode));
  EXPECT_EQ(probe.StandardError(), "");
}

INSTANTIATE_TEST_SUITE_P(BothCharsets, RenderProbe, ::testing::Values(Charset::kUtf8, Charset::kCp437),
                         [](const ::testing::TestParamInfo<Charset>& info) { return NameOf(info.param); });

// A probe in raw mode with its caret hidden, the state a signal must undo.
class SignalledProbe : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(probe.WaitForReport("drawn 1", kPatience)) << probe.reports();
    probe.Type("n");  // step 2 hides the caret
    ASSERT_TRUE(probe.WaitForReport("drawn 2", kPatience)) << probe.reports();
    screen.Feed(probe.TakeOutput());
    ASSERT_FALSE(screen.CursorVisible());
    ASSERT_EQ(probe.SlaveMode().c_lflag & (ECHO | ICANON), 0u);
  }

  const termios new_mode = NewTerminalMode();  // before the probe takes its pty
  PtyProgram probe{ProbeLaunch(Charset::kUtf8)};
  VtermScreen screen{StreamCharset::kUtf8};
};

class RenderProbeSignal : public SignalledProbe {};

TEST_P(RenderProbeSignal, TerminalIsPutBackWhenASignalEndsTheRun) {
  probe.Signal(GetParam());
  EXPECT_EQ(probe.WaitExit(kPatience), 0);
  screen.Feed(probe.TakeOutput());
  EXPECT_TRUE(screen.CursorVisible());
  screen.Feed("$");
  EXPECT_EQ(screen.CellAt(1, screen.CursorRow()), (ScreenCell{'$', 7, 0, false}));
  EXPECT_TRUE(SameMode(probe.SlaveMode(), new_mode));
  EXPECT_EQ(probe.StandardError(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, RenderProbeSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// Signals whose default ends the process keep that default (the exit status
// says which signal), but the sysop's terminal is put back first.
class RenderProbeEndingSignal : public SignalledProbe {};

TEST_P(RenderProbeEndingSignal, TerminalIsPutBackAndTheSignalStillEndsTheRun) {
  probe.Signal(GetParam());
  EXPECT_EQ(probe.WaitExit(kPatience), -GetParam());
  screen.Feed(probe.TakeOutput());
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_TRUE(SameMode(probe.SlaveMode(), new_mode));
  EXPECT_EQ(probe.StandardError(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, RenderProbeEndingSignal,
                         ::testing::Values(SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGRTMIN + 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           const char* name = sigabbrev_np(info.param);
                           return name ? std::string(name) : "RT" + std::to_string(info.param);
                         });

// Stopped from a shell with job control (kill -TSTP: Ctrl-Z is a plain key
// to the raw door): the shell has its terminal back as it was while the door
// is stopped, and the door its raw mode when fg continues it.
TEST(RenderProbeStop, TerminalIsPutBackWhileStoppedAndRawAgainAfterFg) {
  const termios new_mode = NewTerminalMode();
  PtyLaunch launch = ProbeLaunch(Charset::kUtf8);
  launch.args = {launch.program};
  launch.program = TestProgram("job_shell");
  PtyProgram shell(launch);
  ASSERT_TRUE(shell.WaitForReport("drawn 1", kPatience)) << shell.reports();
  ASSERT_EQ(shell.SlaveMode().c_lflag & (ECHO | ICANON), 0u);
  // The job is the shell's one child.
  pid_t probe = -1;
  const std::string children =
      "/proc/" + std::to_string(shell.pid()) + "/task/" + std::to_string(shell.pid()) + "/children";
  std::ifstream(children) >> probe;
  ASSERT_GT(probe, 0);

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    kill(probe, SIGTSTP);
    ASSERT_TRUE(shell.WaitForReport(round == 1 ? "stopped" : "drawn 2\nstopped", kPatience)) << shell.reports();
    EXPECT_TRUE(SameMode(shell.SlaveMode(), new_mode)) << "stopped with the terminal raw";
    shell.Type("\n");  // fg
    bool raw = false;
    for (int tries = 0; tries < 300 && !raw; ++tries) {
      raw = (shell.SlaveMode().c_lflag & (ECHO | ICANON)) == 0;
      if (!raw) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(raw) << "not raw again after fg";
    if (round == 1) {
      shell.Type("n");  // still reading its keys
      ASSERT_TRUE(shell.WaitForReport("drawn 2", kPatience)) << shell.reports();
    }
  }
  shell.Type("q");
  ASSERT_TRUE(shell.WaitForReport("exit 0", kPatience)) << shell.reports();
  EXPECT_EQ(shell.WaitExit(kPatience), 0);
  EXPECT_TRUE(SameMode(shell.SlaveMode(), new_mode));
}

// A caller on standard output who stops reading blocks the renderer in
// write(2). SIGTERM must still end the run, although putting the terminal
// back writes to that same output.
TEST(RendererTermination, SigtermEndsARunBlockedDrawingToAStalledReader) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(10);  // a hang ends on SIGALRM instead, which fails the test
        platform::InstallSignalHandlers();
        int fds[2];
        if (pipe2(fds, O_NONBLOCK) != 0) std::_Exit(2);
        while (write(fds[1], "x", 1) == 1) {
        }  // full: nobody reads
        fcntl(fds[1], F_SETFL, 0);
        renderer::UseDescriptorForTests(fds[1], Charset::kCp437);
        const pthread_t main_thread = pthread_self();
        std::thread([main_thread] {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          pthread_kill(main_thread, SIGTERM);
        }).detach();
        for (char c = 'a';; c = c == 'z' ? 'a' : static_cast<char>(c + 1)) {
          console::WriteText(std::string(80, c));
          renderer::Present();
          platform::ExitIfTerminationRequested();  // as the door's next wait does
        }
      },
      ::testing::ExitedWithCode(0), "");
}

// --- A reader who stops reading -------------------------------------------

// A pipe of one page that is full when the test starts: nobody reads it. The
// bytes that filled it are skipped when the test reads it at last.
class StalledPipe {
 public:
  explicit StalledPipe(bool blocking_writer) {
    if (pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    fcntl(fds_[1], F_SETPIPE_SZ, 4096);
    const std::string fill(4096, '.');
    for (ssize_t n; (n = write(fds_[1], fill.data(), fill.size())) > 0;) skip_ += static_cast<std::size_t>(n);
    if (blocking_writer) fcntl(fds_[1], F_SETFL, 0);
  }
  ~StalledPipe() {
    if (fds_[0] >= 0) close(fds_[0]);
    close(fds_[1]);
  }
  int write_fd() const { return fds_[1]; }
  // The reader goes away for good.
  void CloseReader() {
    close(fds_[0]);
    fds_[0] = -1;
  }
  // Everything written so far that the test has not read, less the filling.
  std::string Take() {
    std::string out;
    char buffer[8192];
    for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    const std::size_t skipped = std::min(skip_, out.size());
    skip_ -= skipped;
    return out.substr(skipped);
  }

 private:
  int fds_[2];
  std::size_t skip_ = 0;
};

class StalledReaderTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    signal(SIGPIPE, SIG_IGN);  // as in the door: the pipes here close before the renderer lets go
  }
  void TearDown() override {
    renderer::Disable();
    renderer::SetWaitForCaller(nullptr);
    DoorFixture::TearDown();
  }
  platform::ScopedVirtualClock clock_;
};

// A caller on standard output who stops reading misses nothing: each Present
// waits, through the door's wait, until its update is out.
TEST_F(StalledReaderTest, CallerIsWaitedForAndMissesNothing) {
  StalledPipe pipe(false);  // non-blocking, as a board's own thread may leave it
  VtermScreen screen(StreamCharset::kCp437);
  int waits = 0;
  renderer::SetWaitForCaller([&](int fd) {
    for (;;) {
      if (++waits % 3 == 0) screen.Feed(pipe.Take());  // the reader comes back after a while
      if (platform::WaitWritable(fd, 1000)) return true;
    }
  });
  renderer::UseDescriptorForTests(pipe.write_fd(), Charset::kCp437, renderer::Side::kCaller);
  for (int step = 1; step <= kRenderSceneSteps; ++step) {
    DrawRenderScene(step);
    renderer::Present();
    screen.Feed(pipe.Take());
    EXPECT_TRUE(ShowsConsole(screen, 25)) << "step " << step;
  }
  EXPECT_GE(waits, 3) << "the caller was never waited for";
}

// While the caller does not read, the door still ends on its limits, with
// exit code 0, as it does while it waits for a key; and a caller who hangs
// up is let go at once.
struct StalledEndCase {
  const char* name;
  void (*setup)(StalledPipe&, LocalKeyboard&);
  const char* shown;  // on the local console at the end
};

const StalledEndCase kStalledEnds[] = {
    {"time_limit", [](StalledPipe&, LocalKeyboard&) { door::DoorDropInfo.TimeLeft = 0; }, "Your Time Has Expired"},
    {"idle_limit", [](StalledPipe&, LocalKeyboard&) { door::DoorState.IdleLimit = 3; }, "Idle Time Limit Exceeded"},
    {"hang_up",
     [](StalledPipe& pipe, LocalKeyboard& keys) {
       pipe.CloseReader();
       keys.HangUp();
     },
     "Caller Dropped Carrier"},
};

class StalledEndDeathTest : public StalledReaderTest, public testing::WithParamInterface<StalledEndCase> {};

TEST_P(StalledEndDeathTest, EndsTheRunWithCodeZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  StalledPipe pipe(false);
  LocalKeyboard keys;
  // A stdio-mode run: the caller is on standard input and output.
  door::DoorDropInfo.CommType = 2;
  door::DoorDropInfo.TimeLeft = 3600;
  door::DoorState.CommDisabled = true;
  door::DoorState.ChecksActive = true;
  door::DoorState.LastCheckTime = 0;
  door::DoorState.RunStart = door::DoorState.LastKeyTime = platform::NowMs();
  GetParam().setup(pipe, keys);
  EXPECT_EXIT(
      {
        alarm(20);  // a hang ends on SIGALRM instead, which fails the test
        std::atexit([] {
          for (int row = 1; row <= console::kRows; ++row) std::fprintf(stderr, "%s\n", ConsoleLine(row).c_str());
        });
        renderer::SetWaitForCaller(door::DoorWaitUntilCallerTakesMore);  // as the start-up sets it
        renderer::UseDescriptorForTests(pipe.write_fd(), Charset::kCp437, renderer::Side::kCaller);
        console::WriteText(std::string(2000, 'x'));
        renderer::Present();
        // Only a caller who has gone lets the drawing end; the wait for a key sees it.
        if (renderer::Active()) std::_Exit(3);
        door::DoorReadKey();
        std::_Exit(4);
      },
      testing::ExitedWithCode(0), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Ends, StalledEndDeathTest, testing::ValuesIn(kStalledEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// The sysop's terminal is a view of the model: while it does not read, the
// caller's game goes on undisturbed, and the latest state is drawn once it
// reads again.
TEST_F(StalledReaderTest, SysopWhoDoesNotReadIsSkippedAndShownTheLatestLater) {
  StalledPipe pipe(true);  // blocking, as a terminal left undrained is
  renderer::UseDescriptorForTests(pipe.write_fd(), Charset::kUtf8, renderer::Side::kSysop);
  auto play = std::async(std::launch::async, [] {
    for (int round = 0; round < 200; ++round) {
      console::GotoXY(1 + round % 70, 1 + round % 20);
      console::SetAttr(static_cast<std::uint8_t>(round));
      console::WriteText("move " + std::to_string(round));
      renderer::Present();
    }
  });
  const bool went_on = play.wait_for(kPatience) == std::future_status::ready;
  VtermScreen screen(StreamCharset::kUtf8);
  while (play.wait_for(10ms) != std::future_status::ready) screen.Feed(pipe.Take());  // free it to end
  EXPECT_TRUE(went_on) << "drawing for a sysop who does not read held the game";

  for (int round = 0; round < 20 && !ShowsConsole(screen, 25); ++round) {
    screen.Feed(pipe.Take());
    renderer::Present();
    screen.Feed(pipe.Take());
  }
  EXPECT_TRUE(ShowsConsole(screen, 25));
  EXPECT_TRUE(renderer::Active());
}

// The virtual clock with a say at the end of each of the door's waits.
class WaitHookClock final : public platform::Clock {
 public:
  platform::Millis Now() override { return inner_.Now(); }
  platform::LocalDate Today() override { return inner_.Today(); }
  void Sleep(platform::Millis ms) override { inner_.Sleep(ms); }
  bool WaitReadable(std::span<const int> fds, platform::Millis timeout_ms) override {
    const bool ready = inner_.WaitReadable(fds, timeout_ms);
    if (on_wait) on_wait(++waits);
    return ready;
  }
  bool WaitWritable(int fd, platform::Millis timeout_ms) override { return inner_.WaitWritable(fd, timeout_ms); }

  int waits = 0;
  std::function<void(int)> on_wait;

 private:
  platform::VirtualClock inner_{1'709'812'800'000};
};

// A door asleep at its key wait draws for the sysop soon after the terminal
// reads again, with no key or tick to wake it.
TEST_F(StalledReaderTest, SysopIsShownTheLatestSoonAfterReadingAgain) {
  StalledPipe pipe(true);
  LocalKeyboard keys;  // a local run: nothing else would wake the wait for a minute
  renderer::UseDescriptorForTests(pipe.write_fd(), Charset::kUtf8, renderer::Side::kSysop);
  DrawRenderScene(1);
  renderer::Present();  // skipped: the terminal is full
  WaitHookClock clock;
  platform::SetClock(&clock);
  const platform::Millis start = platform::NowMs();
  VtermScreen screen(StreamCharset::kUtf8);
  std::optional<platform::Millis> shown_after;
  clock.on_wait = [&](int wait) {
    screen.Feed(pipe.Take());  // the terminal reads again, while the door sleeps
    if (!shown_after && ShowsConsole(screen, 25)) {
      shown_after = platform::NowMs() - start;
      keys.Type("k");
    }
    if (wait == 100 && !shown_after) keys.Type("x");
  };
  EXPECT_EQ(door::DoorReadKey(), 'k');
  platform::SetClock(&*clock_);
  ASSERT_TRUE(shown_after.has_value()) << "never drawn while the door waited";
  EXPECT_LE(*shown_after, 10'000) << "drawn only when the door woke for something else";
}

}  // namespace
}  // namespace kavro::test
