// The Debian package as a sysop gets it: made by cpack from this build,
// unpacked into a scratch root with dpkg -x, its manual page rendered by man
// and its door started from where the package put it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/door_host_harness.h"
#include "tests/support/door_process.h"
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vterm_screen.h"

namespace kavro::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The code stays -1 unless the program ended by itself: one killed by a signal also gives -1,
// which no real exit status can be, as those run from 0 to 255.
struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs a program found on PATH and collects its standard output and error.
RunResult RunCommand(const std::vector<std::string>& command, const fs::path& cwd = fs::current_path()) {
  // O_CLOEXEC keeps the four pipe ends out of the program run: only the copies dup2 makes on
  // descriptors 1 and 2, which don't inherit the flag, survive execvp.
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  // The child leaves by execvp or _exit only. A plain exit or a return would run the test
  // program's own exit handlers and flush its buffered output a second time.
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    // With /dev/null as its input, a program that reads standard input gets end of file instead of
    // waiting for a key.
    dup2(null, STDIN_FILENO);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    // The pointers borrow from the command's strings, which live until execvp replaces the
    // process; execvp needs the null pointer to find the end of the list.
    std::vector<char*> argv;
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp failed, as for a program not on PATH. The number is the shell's for
    // that case, and the lintian test looks for it.
    _exit(127);
  }
  // The parent must drop its write ends: while it held them, read would never report end of file
  // and the loop below would run into its time limit.
  close(out[1]);
  close(err[1]);
  RunResult result;
  // Both pipes are read as they fill. Emptying one first could lock up: a child blocked on the
  // other, full pipe would never close the first.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&result.out, &result.err};
  for (int open_pipes = 2; open_pipes > 0;) {
    // The minute limits one silence, not the whole run: each chunk that arrives starts it anew.
    if (poll(fds, 2, 60'000) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      // A finished pipe has its descriptor set to -1, which poll passes over with revents at 0, so
      // the other one can go on alone. Hang-up without data also sets revents, and the read then
      // returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  // Descriptors are still open here only if the loop gave up before both ends of file.
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Only the end is trimmed. Leading blanks stay, and the usage screen test compares rows that begin
// with one.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// One package for the whole suite: cpack takes a few seconds.
class PackageTest : public testing::Test {
 protected:
  // Nothing is asserted here: the results are kept in the static members, and SetUp checks them
  // before every test.
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<TempDir>();
    const fs::path build = KAVRO_TEST_PROGRAM_DIR;
    cpack_ = RunCommand({"cpack", "--config", (build / "CPackConfig.cmake").string(), "-G", "DEB", "-B",
                         (scratch_->path() / "out").string()},
                        scratch_->path());
    for (const auto& entry : fs::directory_iterator(scratch_->path() / "out")) {
      if (entry.path().extension() == ".deb") deb_ = entry.path();
    }
    // Without a package unpack_ keeps its code of -1, but SetUp stops at the empty deb_ before it
    // looks there.
    if (!deb_.empty()) {
      root_ = scratch_->path() / "root";
      unpack_ = RunCommand({"dpkg", "-x", deb_.string(), root_.string()});
    }
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  // Checked in the order the steps ran, so the first one that failed is the one reported; a failed
  // ASSERT here keeps the test body from running.
  void SetUp() override {
    ASSERT_EQ(cpack_.code, 0) << cpack_.out << cpack_.err;
    ASSERT_FALSE(deb_.empty()) << "cpack made no .deb:\n" << cpack_.out;
    ASSERT_EQ(unpack_.code, 0) << unpack_.err;
  }

  static std::string Field(const std::string& name) {
    return Trimmed(RunCommand({"dpkg-deb", "--field", deb_.string(), name}).out);
  }

  // Static because googletest makes a new fixture object for each test, while the package is made
  // once.
  static inline std::unique_ptr<TempDir> scratch_;
  static inline RunResult cpack_;
  static inline RunResult unpack_;
  static inline fs::path deb_;
  static inline fs::path root_;
};

TEST_F(PackageTest, IsNamedAfterItsVersionAndArchitectureAndHoldsTheProgramsManualAndCopyright) {
  const std::string arch = Trimmed(RunCommand({"dpkg", "--print-architecture"}).out);
  EXPECT_EQ(Field("Package"), "kavro");
  EXPECT_EQ(Field("Architecture"), arch);
  EXPECT_EQ(deb_.filename().string(), "kavro_" + Field("Version") + "_" + arch + ".deb");

  for (const char* program : {"usr/games/kavro", "usr/games/kavro-host"}) {
    const fs::perms perms = fs::status(root_ / program).permissions();
    EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none) << program;
  }
  EXPECT_TRUE(fs::is_regular_file(root_ / "usr/share/man/man6/kavro.6.gz"));
  EXPECT_TRUE(fs::is_regular_file(root_ / "usr/share/man/man6/kavro-host.6.gz"));
  EXPECT_TRUE(fs::is_regular_file(root_ / "usr/share/doc/kavro/copyright"));
  EXPECT_TRUE(fs::is_regular_file(root_ / "usr/share/doc/kavro/boards.md.gz"));
  EXPECT_TRUE(fs::is_regular_file(root_ / "usr/share/doc/kavro/performance.md.gz"));
  // The boards' door entries and wrappers, ready to copy beside the door.
  for (const char* wrapper : {"kavro-door.sh", "kavro-magicka.sh", "kavro-envy.sh", "kavro-enigma-socket.sh"}) {
    const fs::path entry = root_ / "usr/share/doc/kavro/examples" / wrapper;
    EXPECT_TRUE(fs::is_regular_file(entry)) << wrapper;
    EXPECT_NE(fs::status(entry).permissions() & fs::perms::others_exec, fs::perms::none) << wrapper;
  }
  EXPECT_TRUE(fs::is_regular_file(root_ / "usr/share/doc/kavro/examples/kavro-enigma.hjson"));
  EXPECT_TRUE(fs::is_regular_file(root_ / "usr/share/doc/kavro/examples/nginx-kavro.conf"));
  // Nothing of the door directory layout: the sysop makes that.
  EXPECT_FALSE(fs::exists(root_ / "usr/SCORES"));
  EXPECT_FALSE(fs::exists(root_ / "usr/kavro"));
}

// What the host serves to browsers, as the build laid it out beside door_host.
TEST_F(PackageTest, CarriesThePageTheHostServes) {
  const fs::path built = fs::path(KAVRO_TEST_PROGRAM_DIR) / "web";
  if (!fs::is_regular_file(built / "index.html")) GTEST_SKIP() << "the page was not built (npm not found)";
  const fs::path packed = root_ / "usr/share/kavro/web";
  // The loop shows that each built file is packed at the same size; the count compared afterwards
  // shows that nothing else is. Three files built and four packed would pass the loop and fail
  // there.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(built)) {
    const fs::path name = entry.path().filename();
    ASSERT_TRUE(fs::is_regular_file(packed / name)) << name;
    EXPECT_EQ(fs::file_size(packed / name), fs::file_size(entry.path())) << name;
    ++files;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(packed), fs::directory_iterator()), files);
}

// The installed host finds the installed page from /usr/games and names it
// as a sysop would look for it.
TEST_F(PackageTest, InstalledHostLogsThePagesPathAsItIs) {
  const fs::path host = root_ / "usr/games/kavro-host";
  fs::create_directories(scratch_->path() / "SCORES");
  // The host ends within a second of SIGTERM; its first lines say where it listens.
  const RunResult run =
      RunCommand({"timeout", "-s", "TERM", "1", host.string(), "--web", "0", "--dir", scratch_->path().string()});
  const std::string page = (root_ / "usr/share/kavro/web").string();
  EXPECT_NE(run.out.find(", page from " + page + ", door "), std::string::npos) << run.out << run.err;
}

// The C++ runtime is linked into the programs (but in a sanitizer build,
// whose runtime wants the shared one); the C library is shared.
TEST_F(PackageTest, DependsOnTheSharedLibrariesItsProgramsLinkAgainst) {
  const bool static_runtime = KAVRO_STATIC_CXX_RUNTIME;
  const std::string depends = Field("Depends");
  EXPECT_NE(depends.find("libc6"), std::string::npos) << depends;
  // One comparison serves both builds: with the runtime linked in, the name must be absent (true
  // == true); with the shared one, it must be present (false == false).
  EXPECT_EQ(depends.find("libstdc++6") == std::string::npos, static_runtime) << depends;
  for (const char* program : {"usr/games/kavro", "usr/games/kavro-host"}) {
    const RunResult needed = RunCommand({"objdump", "-p", (root_ / program).string()});
    EXPECT_NE(needed.out.find("NEEDED               libc.so.6"), std::string::npos) << program << needed.out;
    EXPECT_EQ(needed.out.find("libstdc++") == std::string::npos, static_runtime) << program;
  }
}

// lintian as Debian runs it on an upload: no error, no warning.
TEST_F(PackageTest, LintianFindsNoErrorsOrWarnings) {
  const RunResult lintian = RunCommand({"lintian", "--no-cfg", "--tag-display-limit", "0", deb_.string()});
  // A lintian that never started prints no complaints, so without this check the test would pass.
  EXPECT_NE(lintian.code, 127) << "lintian is not installed";
  std::vector<std::string> complaints;
  std::string line;
  for (std::size_t start = 0; start < lintian.out.size(); start += line.size() + 1) {
    // On a last line without a line end, find gives npos and substr takes what is left. "W: a\nE:
    // b" yields "W: a" from 0, then "E: b" from 5, and the next start, 10, is past the size of 9.
    line = lintian.out.substr(start, lintian.out.find('\n', start) - start);
    if (line.starts_with("E: ") || line.starts_with("W: ")) complaints.push_back(line);
  }
  EXPECT_TRUE(complaints.empty()) << lintian.out << lintian.err;
}

TEST_F(PackageTest, ChangelogAndCopyrightAreWhereDebianLooks) {
  EXPECT_TRUE(fs::is_regular_file(root_ / "usr/share/doc/kavro/changelog.gz"));
  const RunResult changelog =
      RunCommand({"dpkg-parsechangelog", "-l", (root_ / "usr/share/doc/kavro/changelog.gz").string(), "-S", "Version"});
  EXPECT_EQ(Trimmed(changelog.out), Field("Version")) << changelog.err;
}

TEST_F(PackageTest, ManualPageRendersWithoutWarnings) {
  const RunResult man = RunCommand({"man", "--warnings", "-l", (root_ / "usr/share/man/man6/kavro.6.gz").string()});
  EXPECT_EQ(man.code, 0);
  EXPECT_EQ(man.err, "");
  for (const char* section :
       {"SYNOPSIS", "START MODES", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES"}) {
    // The line ends on both sides match only a heading alone on its line at the left margin, not
    // the same word within the text.
    EXPECT_NE(man.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  }
}

TEST_F(PackageTest, HostsManualPageRendersWithoutWarnings) {
  const RunResult man =
      RunCommand({"man", "--warnings", "-l", (root_ / "usr/share/man/man6/kavro-host.6.gz").string()});
  EXPECT_EQ(man.code, 0);
  EXPECT_EQ(man.err, "");
  for (const char* section : {"SYNOPSIS", "OPTIONS", "SIGNALS", "EXIT STATUS", "FILES", "EXAMPLES"}) {
    EXPECT_NE(man.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  }
}

// A new board: the door directory made as README says (SCORES/ and the
// package's two bulletins of empty lists copied in), and a caller who looks
// at the lists before anyone has played sees both lists, empty, and no error.
TEST_F(PackageTest, ANewDoorDirectoryShowsEmptyListsBeforeAnyGame) {
  const fs::path dir = scratch_->path() / "new-board";
  fs::create_directories(dir / "SCORES");
  for (const char* bulletin : {"HOF.ANS", "SCORES.ANS"}) {
    fs::copy_file(root_ / "usr/share/kavro/bulletins" / bulletin, dir / bulletin);
  }
  SocketPair pair;
  DoorLaunch launch;
  launch.program = (root_ / "usr/games/kavro").string();
  launch.args = {"-N1", "-S" + std::to_string(pair.door), "-C"};
  launch.inherit = {pair.door};
  launch.cwd = dir.string();
  DoorProcess door(launch);
  pair.CloseDoorEnd();
  SocketCaller caller(pair.caller);
  ASSERT_TRUE(caller.WaitForText(kMenuText));
  caller.Send("S");
  for (const std::string_view title : {"-= KAVRO SCOREBOARD =-", "-= KAVRO HALL OF FAME =-"}) {
    ASSERT_TRUE(caller.WaitForText(title)) << ScreenDump(caller.screen());
    ASSERT_TRUE(caller.WaitForText(kContinueText)) << ScreenDump(caller.screen());
    EXPECT_TRUE(ScreenShows(caller.screen(), "10. <- Nobody Yet ->")) << ScreenDump(caller.screen());
    EXPECT_FALSE(ScreenShows(caller.screen(), "Error")) << ScreenDump(caller.screen());
    caller.Send("\r");
  }
  ASSERT_TRUE(caller.WaitForText(kMenuText));
  caller.Send("Q");
  EXPECT_EQ(door.WaitExit(kStateTimeout), 0);
  // Only a game rewrites them.
  EXPECT_EQ(fs::file_size(dir / "SCORES.ANS"), fs::file_size(root_ / "usr/share/kavro/bulletins/SCORES.ANS"));
}

TEST_F(PackageTest, InstalledDoorShowsItsUsageScreen) {
  PtyLaunch launch;
  launch.program = (root_ / "usr/games/kavro").string();
  launch.args = {"/?"};
  launch.env = {{"KAVRO_CHARSET", "cp437"}};
  PtyProgram door(launch);
  const auto code = door.WaitExit(10s);
  VtermScreen screen(StreamCharset::kCp437);
  screen.Feed(door.TakeOutput());
  EXPECT_EQ(code, 0);
  // The door's last line end may have scrolled the screen: look the rows up.
  std::vector<std::string> rows;
  for (int row = 1; row <= screen.rows(); ++row) rows.push_back(Trimmed(screen.RowText(row)));
  const auto title = std::find(rows.begin(), rows.end(), " USAGE: kavro <PARAMETERS>");
  ASSERT_NE(title, rows.end()) << "no usage screen";
  // Guards title[9] below: on a screen of 25 rows the title may be at index 15 at most, as 15 + 9
  // = 24 is the last one.
  ASSERT_LT(title - rows.begin() + 9, std::ssize(rows));
  EXPECT_EQ(title[9], " Example: kavro -N1 -S1000");
  EXPECT_EQ(door.StandardError(), "");
}

}  // namespace
}  // namespace kavro::test
