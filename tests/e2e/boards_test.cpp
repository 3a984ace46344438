// The door inside the boards docs/boards.md gives recipes for, each board
// played by a stand-in that calls the door exactly as that board does:
// ENiGMA½'s door module on a pty and with io: socket
// (tests/boards/enigma_door_module.js), Magicka in its two modes, Envy, and a
// board whose codes give the node and the drop file
// (tests/programs/board_standin), each with the recipe's own entry or wrapper
// from docs/examples. A caller plays over telnet; the board relays. Also the
// plain socket (-P) of a board that does the telnet itself.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/case_printer.h"
#include "tests/support/door_directory.h"
#include "tests/support/door_host_harness.h"
#include "tests/support/door_process.h"
#include "tests/support/log_catcher.h"
#include "tests/support/temp_dir.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;
using test::PrintTo;

std::optional<fs::path> OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// A board as a child process, its standard output (and error) on a pipe the
// test reads. Its first line is "nolog" when it runs without the catcher.
class Board {
 public:
  Board(const std::vector<std::string>& command, const std::map<std::string, std::string>& env, const LogCatcher& log) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(out[1], STDERR_FILENO);
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
      if (!UseCatcherAsDevLog(log)) (void)!write(STDOUT_FILENO, "nolog\n", 6);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv;
      for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }
  ~Board() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // The port from its "listening PORT" line; 0 if none came.
  int Port() {
    WaitForLine("listening ");
    const std::size_t at = output_.find("listening ");
    return at == std::string::npos ? 0 : std::atoi(output_.c_str() + at + 10);
  }
  bool Logging() const { return output_.find("nolog\n") == std::string::npos; }
  // Everything it printed, once a whole line with text has come (or the
  // wait ran out).
  std::string WaitForLine(std::string_view text) {
    const auto deadline = SteadyClock::now() + kStateTimeout;
    for (;;) {
      const std::size_t at = output_.find(text);
      if (at != std::string::npos && output_.find('\n', at) != std::string::npos) return output_;
      const auto left = std::chrono::duration_cast<Ms>(deadline - SteadyClock::now());
      if (left <= 0ms) return output_;
      const std::string more = ReadUntil(out_, "\n", left);
      if (more.empty()) return output_;
      output_ += more;
    }
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

// The sysop's status line ends in the node; a caller never sees it.
constexpr std::string_view kSysopStatus = "NODE: 1";

// From the menu: a game of a few moves, quit it, no other game, and past the
// scoreboard, where the door ends.
void PlayAGameAndLeave(TcpCaller& caller) {
  ASSERT_TRUE(caller.WaitForText(kMenuText));
  caller.WaitQuiet(500ms);
  EXPECT_FALSE(RowShows(caller.screen(), 25, kSysopStatus)) << ScreenDump(caller.screen());
  caller.Send("P");
  ASSERT_TRUE(caller.WaitFor([](const VtermScreen& s) { return ShownMoves(s) == 0; }, "a new game"));
  const std::string_view arrows[] = {kLeft, kUp, kRight, kDown};
  int moves = 0;
  for (int key = 0; key < 12 && moves < 3; ++key) {
    caller.Send(arrows[key % 4]);
    caller.WaitUntil([&](const VtermScreen& s) { return ShownMoves(s).value_or(0) > moves; }, 2000ms);
    moves = ShownMoves(caller.screen()).value_or(moves);
  }
  EXPECT_GE(moves, 3) << ScreenDump(caller.screen());
  ASSERT_TRUE(QuitAndLeaveTheScoreboard(caller));
  caller.WaitUntil([](const VtermScreen&) { return false; }, kStateTimeout);  // until the board hangs up
  EXPECT_TRUE(caller.ended()) << "the board never hung up";
}

// Last of a test's checks: where the log cannot be caught, the test is
// skipped (after its other checks, whose failures still count).
void ExpectOneQuitLine(LogCatcher& log, const Board& board, std::string_view start) {
  if (!board.Logging()) GTEST_SKIP() << kNoLogNamespace;
  const std::vector<std::string> lines = log.Messages();
  ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0].rfind(start, 0), 0u) << lines[0];
}

// A recipe file as the sysop installs it: the door's path and the door
// directory's put in for the ones it is written with.
void InstallRecipe(const fs::path& from, const fs::path& to, const DoorDirectory& dir) {
  std::ifstream in(from, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const auto& [was, is] : {std::pair<std::string, std::string>{"/usr/games/kavro", KAVRO_BINARY},
                                {"/opt/bbs/doors/kavro", dir.path().string()}}) {
    for (std::size_t at = text.find(was); at != std::string::npos; at = text.find(was, at + is.size())) {
      text.replace(at, was.size(), is);
    }
  }
  std::ofstream(to, std::ios::binary) << text;
  fs::permissions(to, fs::status(from).permissions());
}

const fs::path kExamples = KAVRO_SOURCE_DIR "/docs/examples";

// A board as the recipe in docs/boards.md sets it up: which stand-in, the
// recipe's entry or wrapper, how the run shows in the log.
struct BoardCase {
  const char* name;
  const char* board;    // "enigma", or a kind of tests/programs/board_standin
  const char* entry;    // enigma: the menu entry of kavro-enigma.hjson; else the wrapper
  const char* mode;     // the wrapper's KAVRO_MODE, if it has one
  const char* log_run;  // the log line's start, up to its end
  bool door_telnet;     // the door speaks telnet to the caller itself
};

const BoardCase kBoardCases[] = {
    {"enigma_stdio_on_a_pty", "enigma", "doorKavro", "",
     "node 1, caller \"Test Caller\", stdio, CP437 (no answer): quit after ", false},
    {"enigma_socket", "enigma", "doorKavroSocket", "",
     "node 1, caller \"Test Caller\", stdio, CP437 (no answer): quit after ", false},
    {"magicka_stdio", "magicka-stdio", "kavro-magicka.sh", "stdio",
     "node 1, caller \"Test Caller\", stdio, CP437 (no answer): quit after ", false},
    {"magicka_socket", "magicka-socket", "kavro-magicka.sh", "socket",
     "node 1, caller \"Test Caller\", socket, CP437 (no answer): quit after ", true},
    {"envy", "envy", "kavro-envy.sh", "", "node 1, caller \"Test Caller\", local, CP437 (no answer): quit after ",
     false},
    {"codes_for_node_and_drop_file", "codes", "kavro-door.sh", "",
     "node 1, caller \"Test Caller\", stdio, CP437 (no answer): quit after ", false},
};

// Each board calls the door as it really does (its arguments, pty or not, its
// drop file and where it writes it, how it relays); a caller on telnet plays
// a game to the lists through it and sees one screen.
class BoardRecipe : public testing::TestWithParam<BoardCase> {};

TEST_P(BoardRecipe, PlaysAGameToTheListsThroughTheBoard) {
  const BoardCase& c = GetParam();
  DoorDirectory dir;
  TempDir scratch;
  LogCatcher log(scratch / "log");
  std::vector<std::string> command;
  std::map<std::string, std::string> env;
  if (std::string_view(c.board) == "enigma") {
    const std::optional<fs::path> node = OnPath("node");
    if (!node) GTEST_SKIP() << "node is not installed (tools/test.sh installs it with the web tests' packages)";
    InstallRecipe(kExamples / "kavro-enigma.hjson", scratch / "menu.hjson", dir);
    InstallRecipe(kExamples / "kavro-enigma-socket.sh", dir / "kavro-enigma-socket.sh", dir);
    fs::create_directory(scratch / "drop");
    command = {node->string(),
               KAVRO_SOURCE_DIR "/tests/boards/enigma_door_module.js",
               (scratch / "menu.hjson").string(),
               c.entry,
               (scratch / "drop").string(),
               TestProgram("pty_run")};
  } else {
    // Copied beside the door, its settings given in the environment.
    fs::copy_file(kExamples / c.entry, dir / c.entry);
    command = {TestProgram("board_standin"), c.board, (dir / c.entry).string(), scratch.path().string()};
    env = {{"KAVRO_DIR", dir.path().string()},
           {"KAVRO", KAVRO_BINARY},
           {"KAVRO_DROP_FILE", (scratch / "node@NODE@/door32.sys").string()}};
    if (*c.mode != '\0') env["KAVRO_MODE"] = c.mode;
  }
  Board board(command, env, log);
  const int port = board.Port();
  ASSERT_NE(port, 0) << board.WaitForLine("listening");
  TcpCaller caller(port);
  PlayAGameAndLeave(caller);
  if (c.door_telnet) {
    EXPECT_EQ(caller.received().rfind("\xFF\xFB\x00\xFF\xFB\x01", 0), 0u) << "the door's telnet announcements first";
  } else {
    EXPECT_EQ(caller.received().find('\xFF'), std::string::npos) << "telnet from the door reached the caller";
  }
  EXPECT_EQ(caller.data().find(kSysopStatus), std::string::npos) << "the sysop's status line reached the caller";
  EXPECT_TRUE(fs::exists(dir / "SCORES" / "SCORE.001")) << "the game was not recorded";
  const std::string output = board.WaitForLine("door exited");
  EXPECT_NE(output.find("node 1: door exited with code 0\n"), std::string::npos) << output;
  ExpectOneQuitLine(log, board, c.log_run);
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardRecipe, testing::ValuesIn(kBoardCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Envy's drop file says comm type 0: a local run, on the pty the board
// relays, under the board's own locale. The caller's terminal is asked as a
// remote caller's is, and one that reads UTF-8 gets UTF-8: the title's and
// the tiles' glyphs, never raw code page 437.
TEST(EnvyRecipe, ACallerWhoseTerminalReadsUtf8GetsUtf8) {
  DoorDirectory dir;
  TempDir scratch;
  LogCatcher log(scratch / "log");
  fs::copy_file(kExamples / "kavro-envy.sh", dir / "kavro-envy.sh");
  Board board({TestProgram("board_standin"), "envy", (dir / "kavro-envy.sh").string(), scratch.path().string()},
              {{"KAVRO_DIR", dir.path().string()},
               {"KAVRO", KAVRO_BINARY},
               {"KAVRO_DROP_FILE", (scratch / "node@NODE@/door32.sys").string()},
               {"LANG", "C.UTF-8"}},
              log);
  const int port = board.Port();
  ASSERT_NE(port, 0) << board.WaitForLine("listening");
  TcpCaller caller(port, StreamCharset::kUtf8);
  ASSERT_TRUE(caller.WaitForText(kMenuText));
  caller.WaitQuiet(300ms);
  const std::string& shown = caller.data();
  EXPECT_NE(shown.find("\u2588"), std::string::npos) << "the title's full blocks, in UTF-8";
  for (const char raw : {'\xDB', '\xDC', '\xDF', '\xFA'}) {
    EXPECT_EQ(shown.find(raw), std::string::npos)
        << "a raw code page 437 byte " << int(static_cast<unsigned char>(raw));
  }
  caller.Send("Q");
  const std::string output = board.WaitForLine("door exited");
  EXPECT_NE(output.find("node 1: door exited with code 0\n"), std::string::npos) << output;
  ExpectOneQuitLine(log, board, "node 1, caller \"Test Caller\", local, UTF-8: quit after ");
}

// An entry without dropFileType: the board writes no drop file and passes
// "-D{dropFilePath}" on as it is. The caller is told why the door ends, not
// left at a blank screen, and the log says it too.
TEST(BoardOutsideTheRecipes, ACodeTheBoardLeftAsItIsIsShownToTheCallerAndLogged) {
  const std::optional<fs::path> node = OnPath("node");
  if (!node) GTEST_SKIP() << "node is not installed (tools/test.sh installs it with the web tests' packages)";
  DoorDirectory dir;
  TempDir scratch;
  LogCatcher log(scratch / "log");
  InstallRecipe(kExamples / "kavro-enigma.hjson", scratch / "recipe.hjson", dir);
  std::ifstream in(scratch / "recipe.hjson");
  std::ofstream out(scratch / "menu.hjson");
  for (std::string line; std::getline(in, line);) {
    if (line.find("\"dropFileType\"") == std::string::npos) out << line << "\n";
  }
  out.close();
  fs::create_directory(scratch / "drop");
  Board board({node->string(), KAVRO_SOURCE_DIR "/tests/boards/enigma_door_module.js",
               (scratch / "menu.hjson").string(), "doorKavro", (scratch / "drop").string(), TestProgram("pty_run")},
              {}, log);
  const int port = board.Port();
  ASSERT_NE(port, 0) << board.WaitForLine("listening");
  TcpCaller caller(port);
  EXPECT_TRUE(caller.WaitForText("Drop File Does Not Exist Or Is Not Supported:")) << ScreenDump(caller.screen());
  EXPECT_TRUE(caller.WaitForText("{dropFilePath}")) << ScreenDump(caller.screen());
  const std::string output = board.WaitForLine("door exited");
  EXPECT_NE(output.find("node 1: door exited with code 0\n"), std::string::npos) << output;
  ExpectOneQuitLine(
      log, board, "node 0, caller \"\", local: error (Drop File Does Not Exist Or Is Not Supported: {dropFilePath}) ");
}

struct PlainCase {
  const char* name;
  std::vector<std::string> options;
  std::string before_first_clear;  // what arrives ahead of it, from its start
};

const PlainCase kPlainCases[] = {
    {"telnet", {}, "\xFF\xFB\x00\xFF\xFB\x01"},  // IAC WILL BINARY, IAC WILL ECHO
    {"plain_socket", {"-P"}, ""},
};

// A board that does the telnet itself hands over a plain byte stream: with
// -P not one telnet byte comes ahead of the door's first screen.
class PlainSocket : public testing::TestWithParam<PlainCase> {};

TEST_P(PlainSocket, TelnetAnnouncementsOnlyWithoutP) {
  DoorDirectory dir;
  SocketPair pair;
  DoorLaunch launch;
  launch.program = KAVRO_BINARY;
  launch.args = {"-N1", "-S" + std::to_string(pair.door)};
  for (const std::string& option : GetParam().options) launch.args.push_back(option);
  launch.inherit = {pair.door};
  launch.cwd = dir.path().string();
  DoorProcess door(launch);
  pair.CloseDoorEnd();

  const std::string received = ReadUntil(pair.caller, "\x1b[2J", kStateTimeout);
  const std::size_t clear = received.find("\x1b[2J");
  ASSERT_NE(clear, std::string::npos) << "no screen came";
  const std::string ahead = received.substr(0, clear);
  EXPECT_EQ(ahead.rfind(GetParam().before_first_clear, 0), 0u) << testing::PrintToString(ahead);
  if (GetParam().before_first_clear.empty()) {
    EXPECT_EQ(ahead.find('\xFF'), std::string::npos) << testing::PrintToString(ahead);
  }
  pair.CloseCallerEnd();
  EXPECT_EQ(door.WaitExit(kStateTimeout), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlainSocket, testing::ValuesIn(kPlainCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavro::test
