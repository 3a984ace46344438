// What the sysop learns from the door: --help, --version and the usage screen
// on standard output, and one line in the system log for every run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/door_directory.h"
#include "tests/support/door_process.h"
#include "tests/support/log_catcher.h"
#include "tests/support/temp_dir.h"

namespace kavro::test {
namespace {

using namespace std::chrono_literals;

// Runs the real door binary in two ways. For usage and version text, RunToPipe starts it through
// DoorProcess and returns its output and exit code. For the system log, StartLoggedDoor forks by
// hand, because the catcher has to take the place of /dev/log in the child before the door is
// executed. Each row of kLogCases gives the arguments, drop file, keys and manner of ending; the
// parent plays the caller, reaps the child and only then reads the caught messages.
struct Output {
  std::optional<int> code;
  std::string out;
};

// The door with its standard output a pipe (a board's log, a shell's `|`).
Output RunToPipe(const std::vector<std::string>& args) {
  DoorLaunch launch;
  launch.program = KAVRO_BINARY;
  launch.args = args;
  launch.link = CallerLink::kPipes;
  DoorProcess door(launch);
  Output result;
  // Read before waiting for the exit: a door blocked on a full pipe would never end.
  result.out = ReadUntilQuiet(door.output_fd(), 300ms, 10s);
  result.code = door.WaitExit(10s);
  return result;
}

TEST(SysopTrail, HelpAndUsageReachAPipeAndVersionSaysWhichDoor) {
  for (const char* asked : {"--help", "/?"}) {
    SCOPED_TRACE(asked);
    const Output usage = RunToPipe({asked});
    // An empty optional is not equal to 0, so a run without an exit code fails here too.
    EXPECT_EQ(usage.code, 0);
    EXPECT_NE(usage.out.find(" USAGE: kavro <PARAMETERS>\n"), std::string::npos) << usage.out;
    // The newline and two spaces tie an option to the start of its own line; --version may stand
    // further along one.
    for (const char* option : {"\n  -D ", "\n  -N ", "\n  -S ", "\n  -L ", "\n  -X ", "\n  -Z ", "\n  -U ", "\n  -C ",
                               "\n  -P ", "\n  --help ", " --version "}) {
      EXPECT_NE(usage.out.find(option), std::string::npos) << option;
    }
    EXPECT_NE(usage.out.find(" Example: kavro -D/bbs/node1/door32.sys\n"), std::string::npos);
    EXPECT_EQ(usage.out.find('\\'), std::string::npos) << "a DOS path";
    EXPECT_EQ(usage.out.find('\x1b'), std::string::npos) << "plain lines, no screen";
  }
  const Output version = RunToPipe({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "kavro 1.01\n");
}

// Exit status of a child that could not put the catcher in place. It must differ from 126 (chdir
// failed), 127 (exec failed) and whatever the door returns, since the test skips on it.
constexpr int kNoNamespace = 125;

// The door started as a board starts it (an inherited socket, standard output
// a pipe), with /dev/log the catcher's socket.
pid_t StartLoggedDoor(const LogCatcher& log, const std::filesystem::path& dir, const std::vector<std::string>& args,
                      int door_end, int caller_end, int out_pipe[2]) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // A copy left open in the child would keep the connection alive after the parent closes its own,
  // and the door would not notice the hang-up.
  close(caller_end);
  close(out_pipe[0]);
  // The copies made by dup2 survive exec, while the pipe's own descriptors, opened with O_CLOEXEC,
  // close there.
  dup2(out_pipe[1], STDOUT_FILENO);
  dup2(out_pipe[1], STDERR_FILENO);
  const int null = open("/dev/null", O_RDONLY);
  dup2(null, STDIN_FILENO);
  // Failures leave by _exit, so the child does not flush buffers or run exit handlers inherited
  // from the test process.
  if (!UseCatcherAsDevLog(log)) _exit(kNoNamespace);
  // Lets the relative name in -DDOOR32.SYS find the file in the door directory.
  if (chdir(dir.c_str()) != 0) _exit(126);
  std::vector<std::string> argv_text = {"kavro"};
  for (const std::string& a : args) {
    std::string arg = a;
    // With the door's end at descriptor 7, -S{fd} becomes -S7.
    if (const auto at = arg.find("{fd}"); at != std::string::npos) arg.replace(at, 4, std::to_string(door_end));
    argv_text.push_back(arg);
  }
  // Pointers are taken only once argv_text is complete, since a growing vector moves its strings
  // and would leave them dangling. execv needs the null at the end.
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(KAVRO_BINARY, argv.data());
  _exit(127);
}

// A row with hang_up false must end the door by its keys, its time limit or an error at the start,
// because the test waits for the exit without a timeout.
struct LogCase {
  const char* name;
  std::vector<std::string> args;  // {fd}: the door's end of the caller's socket
  Door32Sys drop;                 // written as DOOR32.SYS (handle: the socket)
  bool scores = true;             // the door directory has its SCORES/
  std::vector<std::string> keys;  // each sent once the door has been quiet a while
  bool hang_up = true;            // then the caller hangs up
  std::string expected_start;     // the line up to its length
};

Door32Sys Caller(int minutes) {
  Door32Sys d;
  d.real_name = "Ada Lovelace";
  d.node = 4;
  d.minutes = minutes;
  return d;
}

// clang-format off
const LogCase kLogCases[] = {
    {"quit_from_the_menu", {"-N3", "-S{fd}"}, {}, true, {"Q"}, false, "node 3, caller \"\", socket, CP437 (no answer): quit after "},
    {"hang_up", {"-DDOOR32.SYS", "-U"}, Caller(60), true, {}, true,
     "node 4, caller \"Ada Lovelace\", socket, UTF-8 (-U): hang-up after "},
    {"time_limit", {"-DDOOR32.SYS", "-C"}, Caller(0), true, {}, false,
     "node 4, caller \"Ada Lovelace\", socket, CP437 (-C): time limit after "},
    {"critical_error_outlives_the_hang_up_that_follows", {"-DDOOR32.SYS"}, Caller(60), false, {"P", "Q"}, true,
     "node 4, caller \"Ada Lovelace\", socket, CP437 (no answer): error (FileError: "},
    {"missing_drop_file", {"-D/nowhere/DOOR32.SYS"}, {}, true, {}, false,
     "node 0, caller \"\", local: error (Drop File Does Not Exist Or Is Not Supported: /nowhere/DOOR32.SYS) after "},
};
// clang-format on

class RunLogTest : public testing::TestWithParam<LogCase> {};

TEST_P(RunLogTest, EachRunLeavesOneLineSayingHowItEnded) {
  const LogCase& c = GetParam();
  DoorDirectory dir;
  if (!c.scores) std::filesystem::remove(dir / "SCORES");
  TempDir scratch;
  LogCatcher log(scratch / "log");
  SocketPair pair;
  Door32Sys drop = c.drop;
  drop.handle = pair.door;
  dir.WriteDoor32Sys(drop);
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const pid_t pid = StartLoggedDoor(log, dir.path(), c.args, pair.door, pair.caller, out);
  close(out[1]);
  pair.CloseDoorEnd();
  // A door that has gone is told by its exit (one that found no namespace
  // ends before it reads a key).
  std::string unsent;
  for (const std::string& key : c.keys) {
    const std::string shown = ReadUntilQuiet(pair.caller, 400ms, 10s);
    if (WriteWithoutSigpipe(pair.caller, key.data(), key.size()) != std::ssize(key)) {
      unsent = key + " (" + std::strerror(errno) + ") after " + testing::PrintToString(shown);
      break;
    }
  }
  ReadUntilQuiet(pair.caller, 400ms, 10s);
  if (c.hang_up) pair.CloseCallerEnd();
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const std::string stdout_text = ReadUntilQuiet(out[0], 50ms, 1s);
  close(out[0]);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << kNoLogNamespace;
  EXPECT_EQ(unsent, "") << "the door was gone before the key";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::vector<std::string> lines = log.Messages();
  // Without SCORES/ the run's first line says so, before any game is lost.
  if (!c.scores) {
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), (std::filesystem::canonical(dir.path()) / "SCORES").string() +
                                 " cannot be written (No such file or directory): the games played now will not be "
                                 "recorded");
    lines.erase(lines.begin());
  }
  ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0].rfind(c.expected_start, 0), 0u) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" s")) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Cases, RunLogTest, testing::ValuesIn(kLogCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavro::test
