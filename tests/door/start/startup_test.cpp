/*
 * Starts the door with many command lines and drop files and checks what it records, sends and
 * shows. Some starts run inside the test process over a socketpair with a virtual clock; those
 * whose outcome is the process's end run echo_door as a child, watched through its exit code, the
 * caller's socket and the console it dumps at exit. Case tables carry placeholders ({dir}, {sock},
 * {fd}) that are filled in once the directory and descriptors exist. Several steps depend on who
 * holds which copy of a descriptor, because a socket or pipe ends only when its last copy is
 * closed.
 */
#include "door/start/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "door/platform/clock.h"
#include "door/platform/console_renderer.h"
#include "door/run/door_records.h"
#include "door/terminal/console.h"
#include "door/transport/socket_transport.h"
#include "tests/support/caller_socket.h"
#include "tests/support/case_printer.h"
#include "tests/support/door_fixture.h"
#include "tests/support/door_process.h"
#include "tests/support/local_keyboard.h"
#include "tests/support/temp_dir.h"

namespace kavro::door {
namespace {

using kavro::test::PrintTo;

using namespace std::chrono_literals;
using namespace std::string_literals;
using namespace std::string_view_literals;
namespace console = terminal::console;
using test::ConsoleLine;

// Telnet IAC WILL BINARY followed by IAC WILL ECHO. The sv literal carries its length, so the zero
// byte does not cut it short.
constexpr std::string_view kAnnouncement = "\xFF\xFB\x00\xFF\xFB\x01"sv;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search starts over from the beginning after each replacement, so from must not be empty
  // and must not occur in to, or the loop would not end.
  for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
  return text;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// DOOR32.SYS of a caller on socket {sock}, or of a local run.
const std::string kDoor32Remote = Lines({"2", "{sock}", "", "BBS", "7", "Test User", "Tester", "20", "45", "1", "3"});
const std::string kDoor32Local = Lines({"0", "0", "", "BBS", "1", "Local User", "Local", "20", "45", "1", "4"});

// --- Start-up inside the test process -----------------------------------------

class StartUpTest : public test::DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    // Transport state outlives a test; it is cleared before and after so that an earlier test's
    // descriptor is not taken for this one's.
    SocketReset();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sock_), 0);
  }
  void TearDown() override {
    SocketClose(false);  // the door's end, if the run took it
    SocketReset();
    // A run that took the socket has closed it by now, and one that did not leaves it to the test.
    // Asking first avoids closing the number twice.
    if (fcntl(sock_[0], F_GETFD) != -1) close(sock_[0]);
    close(sock_[1]);
    DoorFixture::TearDown();
  }

  std::string Expand(const std::string& text) const {
    return Replace(Replace(text, "{dir}", dir_.path().string()), "{sock}", std::to_string(sock_[0]));
  }

  void StartUp(const std::vector<std::string>& args) {
    std::vector<std::string> all{"door"};
    for (const std::string& a : args) all.push_back(Expand(a));
    // The strings are all in place before pointers are taken: a later push_back could move them
    // and leave earlier pointers dangling.
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The renderer would draw on a terminal running the tests: give it none.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
    // all.size() leaves out the closing null, as argc does. The call has to come back for standard
    // output to be restored below, so a start that ends the process has no place here.
    DoorStartUp(static_cast<int>(all.size()), argv.data());
    // The renderer is stopped while output still goes to /dev/null; the other way round it could
    // draw on the real terminal.
    platform::renderer::Disable();
    dup2(saved, STDOUT_FILENO);
    close(saved);
  }

  std::string CallerReceives() { return test::ReceiveWaiting(sock_[1]); }
  bool CallerSeesEnd() {
    char byte;
    // Zero means that the other side closed. With nothing waiting recv returns -1, and with data
    // waiting it takes a byte and returns 1, so the socket must have been emptied first.
    return recv(sock_[1], &byte, 1, MSG_DONTWAIT) == 0;
  }

  void WriteFile(const std::string& name, const std::string& content) {
    const std::filesystem::path path = dir_ / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << Expand(content);
  }

  // Time is under the test's control, which lets the start time be compared for equality.
  platform::ScopedVirtualClock clock_;
  test::TempDir dir_;
  test::LocalKeyboard keyboard_;
  int sock_[2] = {-1, -1};  // door's end, caller's end
};

struct StartCase {
  const char* name;
  // Letters are taken after - or /, in either case, with the value directly behind. L and unknown
  // letters go to OnOption, so /q7 arrives as Q=7, while a bare - and words without a prefix, like
  // x, are passed over. A repeated option keeps its last value.
  std::vector<std::string> args;
  std::map<std::string, std::string> files;
  // Outcome.
  int comm_type;
  int node;
  std::string real_name;
  // Calls of the local login hook: one for a local start without a drop file, none when a file or
  // a socket has settled who is on.
  int logins;
  std::string options = "";  // OnOption calls, "letter=value;"
  bool comm_disabled = false;
  bool local_input = true;
};

// clang-format off
const StartCase kStarts[] = {
    {"no_arguments", {}, {}, 0, 0, "", 1},
    {"node_alone", {"-N5"}, {}, 0, 5, "", 1},
    {"bad_node_is_zero", {"-Nfive"}, {}, 0, 0, "", 1},
    {"L_and_unknown_letters_reach_OnOption", {"-L", "/q7", "-", "x", "L"}, {}, 0, 0, "", 1, "L=;Q=7;"},
    {"Z_turns_off_local_input", {"-Z"}, {}, 0, 0, "", 1, "", false, false},
    {"door32_comm_type_0_is_local_without_login", {"-D{dir}/DOOR32.SYS"},
     {{"DOOR32.SYS", kDoor32Local}}, 0, 4, "Local User", 0},
    {"question_mark_with_a_drop_file_uses_the_file", {"/?", "-D{dir}/DOOR32.SYS"},
     {{"DOOR32.SYS", kDoor32Local}}, 0, 4, "Local User", 0},
    {"lower_case_letter_and_name", {"-d{dir}/node1/door32.sys"},
     {{"node1/door32.sys", kDoor32Local}}, 0, 4, "Local User", 0},
    {"whole_path_decides_the_format", {"-D{dir}/DOOR.SYS/DORINFO1.DEF"},
     {{"DOOR.SYS/DORINFO1.DEF",
       Lines({"COM0:", "", "", "6", "", "", "Dorinfo First", "", "", "Door Sys Name"})}},
     0, 6, "Door Sys Name", 0},
    {"command_line_socket", {"-N1", "-S{sock}"}, {}, 2, 1, "", 0},
    {"socket_is_taken_before_a_drop_file", {"-N1", "-S{sock}", "-D{dir}/DOOR32.SYS"},
     {{"DOOR32.SYS", kDoor32Local}}, 2, 1, "", 0},
    {"last_option_wins", {"-N1", "-S77", "-S{sock}", "-N2"}, {}, 2, 2, "", 0},
    {"door32_remote", {"-D{dir}/DOOR32.SYS"}, {{"DOOR32.SYS", kDoor32Remote}}, 2, 3, "Test User", 0},
    {"stdio_mode_with_a_remote_drop_file", {"-X", "-D{dir}/DOOR32.SYS"},
     {{"DOOR32.SYS", kDoor32Remote}}, 2, 3, "Test User", 0, "", true},
};
// clang-format on

class StartUpCaseTest : public StartUpTest, public testing::WithParamInterface<StartCase> {};

TEST_P(StartUpCaseTest, FillsTheRecordsAsTheCommandLineSays) {
  const StartCase& c = GetParam();
  for (const auto& [name, content] : c.files) WriteFile(name, content);
  int logins = 0;
  // The hook stands in for the login screen, so no case waits for a typed name and RealName stays
  // empty.
  DoorState.OnLocalLogin = [&] { ++logins; };
  std::string options;
  DoorState.OnOption = [&](char letter, const std::string& value) {
    options += std::string(1, letter) + "=" + value + ";";
  };
  const platform::Millis started = platform::NowMs();
  StartUp(c.args);

  EXPECT_EQ(DoorDropInfo.CommType, c.comm_type);
  EXPECT_EQ(DoorDropInfo.Node, c.node);
  EXPECT_EQ(DoorDropInfo.RealName, c.real_name);
  EXPECT_EQ(logins, c.logins);
  EXPECT_EQ(options, c.options);
  EXPECT_EQ(DoorState.CommDisabled, c.comm_disabled);
  EXPECT_EQ(DoorState.LocalInput, c.local_input);
  // The caller's time runs from the start, the question to its terminal included.
  EXPECT_EQ(DoorState.RunStart, started);
  EXPECT_EQ(DoorState.LastKeyTime, started);

  const bool remote = c.comm_type != 0;
  EXPECT_EQ(DoorState.ChecksActive, remote);
  EXPECT_EQ(console::WindowHeight(), remote ? 24 : 25) << "row 25 is the status line's";
  const std::string sent = CallerReceives();
  // With -X the record still says comm type 2, but the door does not take the socket, so nothing
  // may reach the caller.
  if (remote && !c.comm_disabled) {
    EXPECT_EQ(DoorDropInfo.CommHandle, sock_[0]);
    EXPECT_EQ(sent.substr(0, kAnnouncement.size()), kAnnouncement);
    EXPECT_NE(sent.find("\x1b[2J"), std::string::npos) << "the caller's screen is cleared";
  } else {
    EXPECT_EQ(sent, "") << "no socket may be touched";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StartUpCaseTest, testing::ValuesIn(kStarts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartUpTest, ShutDownClosesOnlyOnce) {
  StartUp({"-N1", "-S{sock}"});
  CallerReceives();
  DoorShutDown();
  EXPECT_TRUE(CallerSeesEnd());
  DoorExitHandler();  // after a normal end: its close finds nothing to do
  EXPECT_EQ(SocketWaitFd(), -1);
}

TEST_F(StartUpTest, ExitHandlerParksTheCursorAndCloses) {
  StartUp({"-N1", "-S{sock}"});
  CallerReceives();
  DoorExitHandler();  // a hook ended the run: the handler is what closes
  const std::string sent = CallerReceives();
  // The moves of 255 stop at the screen's edge, so the caller's cursor lands in the bottom left
  // corner whatever the terminal's usual size. The local cursor stops at row 24, above the status
  // line.
  EXPECT_TRUE(sent.ends_with("\x1b[255B\x1b[255D")) << sent;
  EXPECT_TRUE(CallerSeesEnd());
  EXPECT_EQ(console::CursorRow(), 24);
  EXPECT_EQ(console::CursorColumn(), 1);
  EXPECT_EQ(console::Attr(), 0x07);
}

TEST_F(StartUpTest, LocalLoginTakesLettersOnlyAndAsksAgainWhenEmpty) {
  std::vector<std::string> shown;
  std::uint8_t field_attr = 0;
  // F1 (ESC O P, scan code 59) serves as a camera: each press copies the top ten rows while the
  // login is still waiting. Two presses give the 20 rows split below.
  DoorState.OnSysopKey = [&](std::uint8_t scan) {
    // Column 20 is the first cell of the name field: two blanks, 16 characters of prompt and one
    // more blank come before it.
    field_attr = console::CellAt(20, 8).attr;
    for (int row = 1; row <= 10; ++row) shown.push_back(ConsoleLine(row));
    return scan == 59;
  };
  // The digits 12 are refused, so the first picture still shows the suggested SYSOP. Ctrl-Y
  // empties the field and Enter on it asks again one row lower, where Ctrl-Y and Bob follow. The
  // literal is split because B is a hex digit and would be read into the escape before it.
  keyboard_.Type(
      "12\x1bOP\x19\r\x19"
      "Bob\x1bOP\r");
  StartUp({"-N5"});
  EXPECT_EQ(DoorDropInfo.RealName, "Bob");
  EXPECT_EQ(DoorDropInfo.Alias, "Bob");
  ASSERT_EQ(shown.size(), 20u);
  const std::vector<std::string> first(shown.begin(), shown.begin() + 10);
  const std::vector<std::string> last(shown.begin() + 10, shown.end());
  EXPECT_EQ(first, (std::vector<std::string>{"", "", "    LOCAL LOGIN - FOR NODE 5", "", "",
                                             "  Run door /? for command-line usage help", "",
                                             "  Name or handle : SYSOP", "", ""}));
  EXPECT_EQ(last[7], "  Name or handle :");
  EXPECT_EQ(last[8], "  Name or handle : Bob");
  EXPECT_EQ(field_attr, 0x1F) << "the name field";
  EXPECT_EQ(ConsoleLine(8), "") << "the login screen is cleared after the login";
}

// --- Start-up of the real program, where the outcome is the process's end ------

struct EndCase {
  const char* name;
  std::vector<std::string> args;
  // Keys are screen rows counted from 1, and rows not listed are not compared. Texts are given
  // without trailing blanks, and {dir} in them is filled in before comparing.
  std::map<int, std::string> rows;  // what the local console shows at the end
  // Lower bound for the real running time. A run that ends with a message has to last 2400ms,
  // while the usage screens set no bound.
  std::chrono::milliseconds at_least;
};

const std::map<int, std::string> kUsageRows = {
    {1, ""},
    {2, " USAGE: echo_door <PARAMETERS>"},
    {3, ""},
    {4, " Load settings from a dropfile (DOOR32.SYS, DOOR.SYS, DORINFO*.DEF or INFO.*)"},
    {5, "  -D         PATH/FILENAME OF DROPFILE"},
    {6, " Example: echo_door -D/bbs/node1/door32.sys"},
    {7, ""},
    {8, " Pass settings on command-line"},
    {9, "  -N         NODE NUMBER"},
    {10, "  -S         SOCKET HANDLE"},
    {11, " Example: echo_door -N1 -S1000"},
    {12, ""},
    {13, " Run in local mode"},
    {14, "  -L         LOCAL MODE"},
    {15, " Example: echo_door -L"},
    {16, ""},
    {17, " Optional parameters"},
    {18, "  -X         DISABLE COMM ROUTINES (STDIO MODE)"},
    {19, "  -Z         DISABLE LOCAL INPUT"},
    {20, "  -U         CALLER'S TERMINAL READS AND SENDS UTF-8"},
    {21, "  -C         CALLER'S TERMINAL READS CP437: DO NOT ASK IT"},
    {22, "  -P         PLAIN SOCKET: THE BBS DOES THE TELNET"},
    {23, "  --help     THIS TEXT        --version  THE VERSION"},
    {24, ""},
};
const std::map<int, std::string> kUsageTitle = {{2, " USAGE: echo_door <PARAMETERS>"}};

// clang-format off
const EndCase kEnds[] = {
    {"usage_screen", {"/?"}, kUsageRows, 0ms},
    {"socket_without_node", {"-S1000"}, kUsageTitle, 0ms},
    {"node_zero", {"-N0", "-S1000"}, kUsageTitle, 0ms},
    {"socket_not_a_number", {"-N1", "-Sabc"}, kUsageTitle, 0ms},
    {"missing_drop_file", {"-DC:\\NOWHERE\\DOOR32.SYS"},
     {{1, ""}, {2, "  Drop File Does Not Exist Or Is Not Supported:"}, {3, "  C:\\NOWHERE\\DOOR32.SYS"}, {4, ""}},
     2400ms},
    {"drop_file_of_no_known_name", {"-D{dir}/notes.txt"},
     {{2, "  Drop File Does Not Exist Or Is Not Supported:"}, {3, "  {dir}/notes.txt"}}, 2400ms},
    {"no_carrier_on_a_closed_descriptor", {"-N1", "-S1000"},
     {{1, ""}, {2, "  No Carrier Detected"}, {3, ""}}, 2400ms},
    {"local_run_whose_standard_input_ends", {"-L"},
     {{1, ""}, {2, "   Caller Dropped Carrier.  Returning To BBS..."}}, 2400ms},
};
// clang-format on

test::DoorLaunch EchoDoor() {
  test::DoorLaunch launch;
  launch.program = test::TestProgram("echo_door");
  return launch;
}

class ProgramEndTest : public testing::TestWithParam<EndCase> {};

std::vector<std::string> ReadRows(const std::filesystem::path& path) {
  // A file that does not exist yields no rows, which the size checks of the callers turn into a
  // failure before a row is indexed.
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

TEST_P(ProgramEndTest, EndsWithCodeZeroShowingWhy) {
  test::TempDir dir;
  // The file exists, so it can only be its name that makes the door turn it down.
  std::ofstream(dir / "notes.txt") << "not a drop file\r\n";
  test::DoorLaunch launch = EchoDoor();
  for (const std::string& a : GetParam().args) launch.args.push_back(Replace(a, "{dir}", dir.path().string()));
  // The program leaves its 25 console rows here as it exits, so the file is read only after
  // WaitExit.
  launch.env["KAVRO_CONSOLE_DUMP"] = (dir / "console.txt").string();
  const auto started = std::chrono::steady_clock::now();
  test::DoorProcess door(launch);
  EXPECT_EQ(door.WaitExit(20s), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - started, GetParam().at_least);
  const std::vector<std::string> rows = ReadRows(dir / "console.txt");
  ASSERT_EQ(rows.size(), 25u);
  for (const auto& [row, text] : GetParam().rows) {
    EXPECT_EQ(rows[row - 1], Replace(text, "{dir}", dir.path().string())) << "row " << row;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramEndTest, testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// A CommHandle that is not a connected socket is never used: a serial port's
// number (COM1: is handle 1, our standard output), -W (handle 1), standard
// input that is no socket, a pipe, a regular file.
struct NoSocketCase {
  const char* name;
  std::vector<std::string> args;  // {fd}: a descriptor of the kind below, inherited
  // Says what the test opens for {fd}. kNothing opens nothing, and the handle is then one of the
  // child's own standard streams.
  enum Kind { kNothing, kPipe, kFile, kListeningSocket } kind = kNothing;
};

const NoSocketCase kNoSockets[] = {
    {"W_flag_is_standard_output", {"-W"}},
    {"handle_1_standard_output", {"-N1", "-S1"}},
    {"handle_2_standard_error", {"-N1", "-S2"}},
    {"handle_0_standard_input_that_is_no_socket", {"-N1", "-S0"}},
    {"a_pipe", {"-N1", "-S{fd}"}, NoSocketCase::kPipe},
    {"a_regular_file", {"-N1", "-S{fd}"}, NoSocketCase::kFile},
    {"a_socket_with_no_peer", {"-N1", "-S{fd}"}, NoSocketCase::kListeningSocket},
};

class NoSocketTest : public testing::TestWithParam<NoSocketCase> {};

TEST_P(NoSocketTest, EndsWithNoCarrierWritingNothingToIt) {
  test::TempDir dir;
  int fd = -1;
  int pipe_read = -1;
  switch (GetParam().kind) {
    case NoSocketCase::kNothing: break;
    case NoSocketCase::kPipe: {
      int p[2];
      ASSERT_EQ(pipe(p), 0);
      pipe_read = p[0];
      fd = p[1];
      break;
    }
    case NoSocketCase::kFile: fd = open((dir / "handle").c_str(), O_RDWR | O_CREAT, 0600); break;
    // Created but not connected, so it is a socket without a peer.
    case NoSocketCase::kListeningSocket: fd = socket(AF_UNIX, SOCK_STREAM, 0); break;
  }
  test::DoorLaunch launch = EchoDoor();
  launch.link = test::CallerLink::kPipes;  // so that standard output can be read
  if (fd >= 0) launch.inherit = {fd};
  for (const std::string& a : GetParam().args) launch.args.push_back(Replace(a, "{fd}", std::to_string(fd)));
  launch.env["KAVRO_CONSOLE_DUMP"] = (dir / "console.txt").string();
  test::DoorProcess door(launch);
  EXPECT_EQ(door.WaitExit(20s), 0);
  EXPECT_EQ(test::ReadUntilQuiet(door.output_fd(), 50ms, 1s), "") << "standard output written to";
  const std::vector<std::string> rows = ReadRows(dir / "console.txt");
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[1], "  No Carrier Detected");
  if (pipe_read >= 0) {
    // The test's own copy of the writing end has to go first, or read would wait for ever on an
    // empty pipe. A result of 0 is then the end with nothing written, and fd is set to -1 so that
    // the close at the bottom leaves it alone.
    close(fd);
    fd = -1;
    char byte;
    EXPECT_EQ(read(pipe_read, &byte, 1), 0) << "the pipe was written to";
    close(pipe_read);
  } else if (GetParam().kind == NoSocketCase::kFile) {
    EXPECT_EQ(std::filesystem::file_size(dir / "handle"), 0u) << "the file was written to";
  }
  if (fd >= 0) close(fd);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoSocketTest, testing::ValuesIn(kNoSockets),
                         [](const auto& info) { return std::string(info.param.name); });

// An inetd-style host passes the connected socket as standard input.
TEST(SocketOnStandardInput, IsTheCallersConnectionAndNoKeyboard) {
  test::SocketPair pair;
  test::TempDir dir;
  test::DoorLaunch launch;
  launch.program = "/bin/sh";
  // exec turns the shell into the door, so the exit code awaited is the door's. $0 is the argument
  // after the script, the program's path, and 0<& puts a copy of the socket on standard input.
  launch.args = {"-c", "exec \"$0\" -N1 -S0 0<&" + std::to_string(pair.door) + " " + std::to_string(pair.door) + ">&-",
                 test::TestProgram("echo_door")};
  launch.inherit = {pair.door};
  launch.env["KAVRO_CONSOLE_DUMP"] = (dir / "console.txt").string();
  test::DoorProcess door(launch);
  pair.CloseDoorEnd();
  const std::string greeting = test::ReadUntil(pair.caller, "READY", 10s);
  EXPECT_EQ(greeting.substr(0, kAnnouncement.size()), kAnnouncement);
  // Each key once, through the telnet filter and the caller's key decoder:
  // read as a keyboard too, standard input would take the client's telnet
  // answer and the arrow's bytes as keys of their own.
  test::WriteAll(pair.caller,
                 "\xFF\xFD\x01"
                 "ab\x1B[D");
  // The client's IAC DO ECHO has to vanish, a and b come back as their codes 97 and 98, and ESC [
  // D, the left arrow, as the single key 75x.
  const std::string echoed = test::ReadUntil(pair.caller, "<75x>", 10s);
  // Comparing the whole last line, rather than searching in it, would show a key that was counted
  // twice or a stray byte.
  const std::size_t line_start = echoed.rfind('\n');
  EXPECT_EQ(echoed.substr(line_start == std::string::npos ? 0 : line_start + 1), "<97><98><75x>") << echoed;
  test::WriteAll(pair.caller, "Q");
  EXPECT_NE(test::ReadUntil(pair.caller, "BYE\r\n", 10s).find("BYE"), std::string::npos);
  EXPECT_EQ(door.WaitExit(10s), 0);
}

// --- A remote run of the real program --------------------------------------------

struct RemoteStart {
  const char* name;
  std::vector<std::string> args;
  const char* door32;  // DOOR32.SYS content written as {dir}/node1/door32.sys, or none
  // Ends with the real name from the drop file; a start by -N and -S has none, so just the blank
  // is left after the square.
  const char* greeting;
};

// clang-format off
const RemoteStart kRemoteStarts[] = {
    {"command_line", {"-N1", "-S{sock}"}, nullptr, "ECHO DOOR READY \xFE \r\n"},
    {"door32_sys", {"-D{dir}/node1/door32.sys"}, "2\r\n{sock}\r\n\r\n\r\n1\r\nTest User\r\nT\r\n0\r\n60\r\n1\r\n1\r\n",
     "ECHO DOOR READY \xFE Test User\r\n"},
};
// clang-format on

class RemoteProgramTest : public testing::TestWithParam<RemoteStart> {
 protected:
  std::unique_ptr<test::DoorProcess> Start(const std::vector<std::string>& args, const char* door32) {
    const auto expand = [&](const std::string& s) {
      return Replace(Replace(s, "{dir}", dir_.path().string()), "{sock}", std::to_string(pair_.door));
    };
    if (door32 != nullptr) {
      std::filesystem::create_directories(dir_ / "node1");
      std::ofstream(dir_ / "node1" / "door32.sys", std::ios::binary) << expand(door32);
    }
    test::DoorLaunch launch = EchoDoor();
    // The child keeps the same descriptor number, which is what lets {sock} be written into the
    // arguments and the drop file before the start.
    launch.inherit = {pair_.door};
    for (const std::string& a : args) launch.args.push_back(expand(a));
    launch.env["KAVRO_CONSOLE_DUMP"] = (dir_ / "console.txt").string();
    return std::make_unique<test::DoorProcess>(launch);
  }

  test::TempDir dir_;
  test::SocketPair pair_;
};

TEST_P(RemoteProgramTest, PlaysOverTheInheritedSocketAndGivesItBack) {
  auto door = Start(GetParam().args, GetParam().door32);
  const std::string greeting = test::ReadUntil(pair_.caller, GetParam().greeting, 10s);
  EXPECT_EQ(greeting.substr(0, kAnnouncement.size()), kAnnouncement);
  EXPECT_NE(greeting.find(GetParam().greeting), std::string::npos) << greeting;
  test::WriteAll(pair_.caller, "a\x1b[D\r\n");
  // The letter a, the left arrow and Enter come back as 97, 75x and 13. Reading stops at <13>, so
  // the check does not depend on what the line feed behind it does.
  const std::string echoed = test::ReadUntil(pair_.caller, "<13>", 10s);
  EXPECT_NE(echoed.find("<97><75x><13>"), std::string::npos) << echoed;
  test::WriteAll(pair_.caller, "Q");
  EXPECT_NE(test::ReadUntil(pair_.caller, "BYE\r\n", 10s).find("BYE\r\n"), std::string::npos);
  EXPECT_EQ(door->WaitExit(10s), 0);
  // The door closed only its own handle: the BBS (this test, holding its
  // copy of the door's end) still has the caller.
  EXPECT_EQ(test::ReadUntilQuiet(pair_.caller, 200ms, 2s), "") << "sent after the shut-down";
  // Closing one copy leaves the connection open for the others, whereas a shutdown() in the door
  // would have ended it for this copy too.
  test::WriteAll(pair_.door, "back at the BBS");
  EXPECT_EQ(test::ReadUntil(pair_.caller, "BBS", 5s), "back at the BBS");
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoteProgramTest, testing::ValuesIn(kRemoteStarts),
                         [](const auto& info) { return std::string(info.param.name); });

struct OutsideEnd {
  const char* name;
  int signal;  // 0: the caller hangs up
  // Counted from 1. A signal leaves the greeting on row 1 as it was; a hang-up is told on row 2.
  int row;     // what the sysop sees there at the end
  const char* text;
  test::CallerLink sysop = test::CallerLink::kNone;  // kPty: the sysop's terminal
};

class OutsideEndTest : public testing::TestWithParam<OutsideEnd> {};

TEST_P(OutsideEndTest, EndsThroughTheExitHandlerWithCodeZero) {
  test::TempDir dir;
  test::SocketPair pair;
  test::DoorLaunch launch = EchoDoor();
  launch.args = {"-N1", "-S" + std::to_string(pair.door)};
  launch.inherit = {pair.door};
  launch.link = GetParam().sysop;
  launch.env["KAVRO_CONSOLE_DUMP"] = (dir / "console.txt").string();
  test::DoorProcess door(launch);
  pair.CloseDoorEnd();  // only the door holds it now, so its close shows as the end
  // Waiting for the greeting makes sure that start-up is over; a signal sent earlier could meet a
  // process without its handlers and simply kill it.
  ASSERT_NE(test::ReadUntil(pair.caller, "READY", 10s).find("READY"), std::string::npos);
  if (GetParam().signal != 0) {
    kill(door.pid(), GetParam().signal);
    const std::string rest = test::ReadUntil(pair.caller, "", 10s);  // up to the end of the stream
    EXPECT_TRUE(rest.ends_with("\x1b[255B\x1b[255D")) << "no exit handler: " << rest;
  } else {
    pair.CloseCallerEnd();
  }
  if (GetParam().sysop == test::CallerLink::kPty) {
    // The terminal is put back: colours off, caret shown, a fresh line below.
    const std::string tail = test::ReadUntil(door.output_fd(), "", 10s);
    EXPECT_NE(tail.find("\x1b[0m\x1b[?25h"), std::string::npos);
    EXPECT_TRUE(tail.ends_with("\r\n"));
  }
  // A process killed by the signal's default action would not report exit code 0, so this also
  // shows that the signal was handled.
  EXPECT_EQ(door.WaitExit(15s), 0);
  // Handlers registered before the door's run after it: the dump is there.
  const std::vector<std::string> rows = ReadRows(dir / "console.txt");
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[GetParam().row - 1], GetParam().text);
}

const OutsideEnd kOutsideEnds[] = {
    {"sigterm", SIGTERM, 1, "ECHO DOOR READY \xFE"},
    {"sighup", SIGHUP, 1, "ECHO DOOR READY \xFE"},
    {"caller_hangs_up", 0, 2, "   Caller Dropped Carrier.  Returning To BBS..."},
    {"sigterm_with_the_sysop_at_a_terminal", SIGTERM, 1, "ECHO DOOR READY \xFE", test::CallerLink::kPty},
};

INSTANTIATE_TEST_SUITE_P(Cases, OutsideEndTest, testing::ValuesIn(kOutsideEnds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavro::door
