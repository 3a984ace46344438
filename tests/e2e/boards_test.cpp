// The door inside the two kinds of board README gives a configuration for,
// each emulated as far as the door can tell: a Node.js board whose door
// module runs doors on stdio pipes with a DOOR32.SYS of handle -1
// (tests/boards/stdio_door_module.js), and a C board that writes its live
// socket into a stdio door's DOOR32.SYS and runs the door entry on a pty
// (tests/programs/socket_writing_board, through docs/kavro-door.sh). A
// caller plays over telnet; the board relays. Also the plain socket (-P) of a
// board that does the telnet itself.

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

// One screen only: a door on stdio sends no telnet, and the sysop's view
// (with its status line) never reaches the caller.
void ExpectOneScreen(const TcpCaller& caller) {
  EXPECT_EQ(caller.received().find('\xFF'), std::string::npos) << "telnet from the door reached the caller";
  EXPECT_EQ(caller.data().find(kSysopStatus), std::string::npos) << "the sysop's status line reached the caller";
}

// Last of a test's checks: where the log cannot be caught, the test is
// skipped (after its other checks, whose failures still count).
void ExpectOneQuitLine(LogCatcher& log, const Board& board) {
  if (!board.Logging()) GTEST_SKIP() << kNoLogNamespace;
  const std::vector<std::string> lines = log.Messages();
  ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0].rfind("node 1, caller \"Test Caller\", stdio, CP437 (no answer): quit after ", 0), 0u) << lines[0];
}

// The door module's configuration as a sysop enters it (README shows it).
std::string DoorModuleConfig(const fs::path& door_dir) {
  return "{\n  \"cmd\": \"" KAVRO_BINARY "\",\n  \"args\": [\"-X\", \"-D{dropFilePath}\"],\n  \"cwd\": \"" +
         door_dir.string() + "\",\n  \"io\": \"stdio\",\n  \"encoding\": \"cp437\"\n}\n";
}

// A caller through the board: a game, one screen, the game recorded, the
// board's report of the door's end, one line in the log.
void CallAndPlay(Board& board, const DoorDirectory& dir, LogCatcher& log, std::string_view door_end) {
  const int port = board.Port();
  ASSERT_NE(port, 0) << board.WaitForLine("listening");
  TcpCaller caller(port);
  PlayAGameAndLeave(caller);
  ExpectOneScreen(caller);
  EXPECT_TRUE(fs::exists(dir / "SCORES" / "SCORE.001")) << "the game was not recorded";
  const std::string output = board.WaitForLine("door exited");
  EXPECT_NE(output.find(door_end), std::string::npos) << output;
  ExpectOneQuitLine(log, board);
}

TEST(Boards, NodeJsBoardsStdioDoorModulePlaysAGame) {
  const std::optional<fs::path> node = OnPath("node");
  if (!node) GTEST_SKIP() << "node is not installed (tools/test.sh installs it with the web tests' packages)";
  DoorDirectory dir;
  TempDir scratch;
  LogCatcher log(scratch / "log");
  std::ofstream(scratch / "door.json") << DoorModuleConfig(dir.path());
  fs::create_directory(scratch / "temp");
  Board board({node->string(), KAVRO_SOURCE_DIR "/tests/boards/stdio_door_module.js", (scratch / "door.json").string(),
               (scratch / "temp").string()},
              {}, log);
  CallAndPlay(board, dir, log, "node 1: door exited with code 0, 0 bytes on stderr\n");
}

TEST(Boards, CBoardsDoorEntryThroughTheWrapperShowsOneScreen) {
  DoorDirectory dir;
  TempDir scratch;
  LogCatcher log(scratch / "log");
  fs::create_directory(scratch / "node1");
  Board board(
      {TestProgram("socket_writing_board"), KAVRO_SOURCE_DIR "/docs/kavro-door.sh", (scratch / "node1").string()},
      {{"KAVRO_DIR", dir.path().string()}, {"KAVRO", KAVRO_BINARY}}, log);
  CallAndPlay(board, dir, log, "node 1: door exited with code 0\n");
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
