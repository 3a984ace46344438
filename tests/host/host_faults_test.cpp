// The door host's own faults: its help, a node it cannot write,
// descriptors of its own reaching a door, and options that shape a call
// holding for one kind of caller only.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/door_host_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_caller.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int code = -1;
  std::string out;
  std::string err;
};

// program with args, its standard output and error read to their ends;
// as the user uid when one is given (the test runs as root).
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args, uid_t uid = 0) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (uid != 0 && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(126);
    ExecProgram(program, args, {});
  }
  close(out[1]);
  close(err[1]);
  ProgramRun run;
  for (auto [fd, into] : {std::pair{out[0], &run.out}, std::pair{err[0], &run.err}}) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) into->append(buf, static_cast<std::size_t>(n));
    close(fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(HostHelp, ListsEveryOptionOnStandardOutputUnderItsOwnName) {
  TempDir dir;
  fs::create_symlink(TestProgram("door_host"), dir / "kavro-host");
  const ProgramRun help = RunProgram((dir / "kavro-host").string(), {"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("usage: kavro-host ", 0), 0u) << help.out;
  for (const char* option : {"--port",
                             "--address",
                             "--web ",
                             "--web-address",
                             "--web-root",
                             "--origin",
                             "--host-name",
                             "--stall-seconds",
                             "--proxy",
                             "--rlogin ",
                             "--rlogin-address",
                             "--boards",
                             "--ssh ",
                             "--ssh-address",
                             "--host-key",
                             "--login-seconds",
                             "--per-ip",
                             "--ping-seconds",
                             "--door",
                             "--dir",
                             "--mode",
                             "--drop-file",
                             "--minutes",
                             "--name",
                             "--nodes",
                             "--callers",
                             "--utf8",
                             "--line-ends-as-sent",
                             "--send-buffer",
                             "--console-log",
                             "--console-unread",
                             "--nonblocking",
                             "--hand-over-nonblocking",
                             "--help",
                             "--version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const ProgramRun version = RunProgram((dir / "kavro-host").string(), {"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "kavro-host 1.01\n");
  const ProgramRun wrong = RunProgram((dir / "kavro-host").string(), {"--no-such-option"});
  EXPECT_EQ(wrong.code, 2);
  EXPECT_EQ(wrong.out, "");
  EXPECT_NE(wrong.err.find("kavro-host: no option '--no-such-option'"), std::string::npos) << wrong.err;
}

// A door directory for the start-up checks, with what each case breaks in it.
struct StartUpCase {
  const char* name;
  std::function<std::vector<std::string>(const fs::path& dir)> lay_out;  // the host's --door and --dir
  std::string said;                                                      // on standard error
  bool as_nobody = false;  // the host runs as nobody (where the test is root)
};

std::vector<std::string> DoorIn(const fs::path& dir, const std::string& door) { return {"--door", door, "--dir", dir}; }

std::string Script(const fs::path& path, const std::string& text) {
  std::ofstream(path) << "#!/bin/sh\n" << text << "\n";
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  return path.string();
}

// Each mistake is one message and exit code 1 before the host listens; no
// directory is made for it.
TEST(HostStartUp, RefusesToListenWithADoorOrDirectoryThatCannotServe) {
  const std::string door = TestProgram("host_fast_door");
  // clang-format off
  const StartUpCase cases[] = {
      {"a door that is not there", [](const fs::path& d) { return DoorIn(d, (d / "nowhere").string()); },
       "the door {dir}/nowhere cannot be found: No such file or directory"},
      {"a door that is not a program", [](const fs::path& d) {
         std::ofstream(d / "notes.txt") << "hello";
         return DoorIn(d, (d / "notes.txt").string());
       }, "the door {dir}/notes.txt is not a program this user may run"},
      {"a program that is no door", [](const fs::path& d) { return DoorIn(d, Script(d / "other", "exit 3")); },
       "the door {dir}/other answered --version with exit code 3: is it the door?"},
      {"a door directory that is not there", [&](const fs::path& d) { return DoorIn(d / "typo", door); },
       "the door directory {dir}/typo does not exist (it is not made"},
      {"no SCORES", [&](const fs::path& d) {
         fs::remove(d / "SCORES");
         return DoorIn(d, door);
       }, "{dir}/SCORES cannot be written by this user (No such file or directory)"},
      {"SCORES a file", [&](const fs::path& d) {
         fs::remove(d / "SCORES");
         std::ofstream(d / "SCORES") << "x";
         return DoorIn(d, door);
       }, "{dir}/SCORES cannot be written by this user (Not a directory)"},
      {"SCORES the host's user may not write", [&](const fs::path& d) {
         fs::permissions(d, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
         fs::permissions(d / "SCORES", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
         if (geteuid() != 0) fs::permissions(d / "SCORES", fs::perms::owner_write, fs::perm_options::remove);
         return DoorIn(d, door);
       }, "{dir}/SCORES cannot be written by this user (Permission denied)", true},
  };
  // clang-format on
  for (const StartUpCase& c : cases) {
    SCOPED_TRACE(c.name);
    DoorDirectory dir;
    std::vector<std::string> args = c.lay_out(dir.path());
    args.insert(args.end(), {"--port", "0", "--web", "0"});
    const ProgramRun run = RunProgram(TestProgram("door_host"), args, c.as_nobody && geteuid() == 0 ? 65534 : 0);
    std::string said = c.said;
    said.replace(said.find("{dir}"), 5, dir.path().string());
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("door_host: " + said), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("listening"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(dir / "typo"));
    EXPECT_FALSE(fs::exists(dir / "nodes"));
  }
}

// As root every directory is writable: what cannot be written here is a
// path that is taken by something else.
struct Unwritable {
  const char* name;
  const char* taken;  // under the door directory
  bool as_directory;  // a directory where a file must go, else the reverse
  const char* logged;
};

class UnwritableNode : public ::testing::TestWithParam<std::tuple<Unwritable, bool>> {};

TEST_P(UnwritableNode, IsAnErrorTheCallerIsToldAndNothingStarts) {
  const auto& [c, web] = GetParam();
  DoorDirectory dir;
  if (c.as_directory)
    fs::create_directories(dir / c.taken);
  else
    std::ofstream(dir / c.taken) << "in the way";
  HostConfig config = WithFastDoor({});
  config.callers = 1;
  if (web) config.extra_args = {"--web", "0"};
  Host host(dir.path(), config);
  if (web) {
    WebCaller browser(WebPort(host));
    ASSERT_EQ(browser.reply().status, 101);
    EXPECT_TRUE(browser.WaitForText("The board cannot start the door now."));
    ASSERT_TRUE(browser.WaitForClose(kStateTimeout));
    EXPECT_EQ(browser.close_code(), 1011);
    EXPECT_EQ(browser.close_reason(), "The door could not start.");
  } else {
    TcpCaller caller(host.port());
    EXPECT_TRUE(caller.WaitForText("The board cannot start the door now."));
    caller.WaitQuiet(200ms);
    EXPECT_TRUE(caller.ended());
  }
  EXPECT_NE(host.WaitForLog(std::string("node 1: error: ") + c.logged, kStateTimeout), "") << host.log();
  EXPECT_EQ(host.WaitExit(kStateTimeout), 0);
  EXPECT_EQ(host.log().find("started"), std::string::npos) << host.log();
}

const Unwritable kUnwritable[] = {
    {"node_directory", "nodes", false, "cannot make the node directory"},
    {"drop_file", "nodes/1/DOOR32.SYS", true, "cannot write the drop file"},
};

INSTANTIATE_TEST_SUITE_P(Paths, UnwritableNode, ::testing::Combine(::testing::ValuesIn(kUnwritable), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_browser" : "_telnet");
                         });

// Every descriptor the door was started with, by number.
std::map<int, std::string> Inherited(const fs::path& list) {
  std::map<int, std::string> fds;
  std::ifstream in(list);
  int fd = 0;
  std::string what;
  while (in >> fd >> what) fds[fd] = what;
  return fds;
}

// A caller of the host, by telnet or from a browser.
std::unique_ptr<ScreenFeed> Call(Host& host, bool web) {
  if (web) return std::make_unique<WebCaller>(WebPort(host));
  return std::make_unique<TcpCaller>(host.port());
}

// The host has listeners, an event loop, log files and relays of its own;
// a door gets its standard three and the caller's connection, nothing else.
TEST(HostDescriptors, NoneReachesADoor) {
  for (const bool web : {false, true}) {
    SCOPED_TRACE(web ? "browser" : "telnet");
    DoorDirectory dir;
    HostConfig config;
    config.door = TestProgram("descriptor_list_door");
    config.console_log = true;
    config.env = {{"KAVRO_FD_LIST", (dir / "fds.txt").string()}};
    config.extra_args = {"--web", "0"};
    Host host(dir.path(), config);
    const std::unique_ptr<ScreenFeed> caller = Call(host, web);
    ASSERT_NE(host.WaitForLog("node 1: exited with code 0", kStateTimeout), "") << host.log();
    std::ifstream drop(dir / "nodes" / "1" / "DOOR32.SYS");
    int comm_type = 0;
    int handle = -1;
    drop >> comm_type >> handle;
    const auto fds = Inherited(dir / "fds.txt");
    std::set<int> numbers;
    for (const auto& [fd, what] : fds) numbers.insert(fd);
    EXPECT_EQ(numbers, (std::set<int>{0, 1, 2, handle})) << [&] {
      std::ostringstream out;
      for (const auto& [fd, what] : fds) out << fd << " " << what << "\n";
      return out.str();
    }();
    EXPECT_EQ(fds.at(handle).rfind("socket:", 0), 0u);
  }
}

// --name, --minutes and --send-buffer shape every call the same way,
// whether the door has the caller's own socket or the host's socket pair.
TEST(HostCallerOptions, HoldForTelnetAndBrowserCallersAlike) {
  for (const bool web : {false, true}) {
    SCOPED_TRACE(web ? "browser" : "telnet");
    DoorDirectory dir;
    HostConfig config;
    config.door = TestProgram("descriptor_list_door");
    config.name = "Guest %n";
    config.minutes = 9;
    config.env = {{"KAVRO_FD_LIST", (dir / "fds.txt").string()}};
    // Linux keeps twice what is asked for; 12000 is no default of either kind.
    config.extra_args = {"--web", "0", "--send-buffer", "6000"};
    Host host(dir.path(), config);
    const std::unique_ptr<ScreenFeed> caller = Call(host, web);
    ASSERT_NE(host.WaitForLog("node 1: exited with code 0", kStateTimeout), "") << host.log();
    std::ifstream in(dir / "nodes" / "1" / "DOOR32.SYS", std::ios::binary);
    const std::string drop((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(drop.find("\r\nGuest 1\r\nGuest 1\r\n20\r\n9\r\n"), std::string::npos) << drop;
    std::istringstream first(drop);
    int comm_type = 0;
    int handle = -1;
    first >> comm_type >> handle;
    const auto fds = Inherited(dir / "fds.txt");
    ASSERT_EQ(fds.count(handle), 1u) << drop;
    EXPECT_NE(fds.at(handle).find(",sndbuf=12000"), std::string::npos) << fds.at(handle);
  }
}

}  // namespace
}  // namespace kavro::test
