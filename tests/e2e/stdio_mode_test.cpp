// Stdio mode: the BBS joins the caller to the door's standard input and
// output (a pty or pipes) and handles telnet itself.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/case_printer.h"
#include "tests/support/door_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vterm_screen.h"

namespace kavro::test {
namespace {

using kavro::test::PrintTo;

using namespace std::chrono_literals;

// Starts the echo_door program once for each row of kCases, with a DOOR32.SYS and a caller link,
// and plays a short visit over its standard input and output. ShowsWithin copies the door's output
// into both the emulator and raw_, so the test can check what the caller sees and which bytes
// carried it. The door inherits one end of a socket pair in every row, and nothing may arrive at
// the other end. Order matters: greeting, keys and socket check come before the hang-up, which
// ends the door.
struct StdioCase {
  const char* name;
  CallerLink link;
  bool x_option;         // -X with a remote DOOR32.SYS, else a DOOR32.SYS of comm type 0
  const char* charset;   // KAVRO_CHARSET, or none
  const char* greeting;  // row 1 of the caller's screen, as CP437 bytes
};

const StdioCase kCases[] = {
    {"x_option_over_pipes", CallerLink::kPipes, true, nullptr, "ECHO DOOR READY \xFE Test User"},
    {"x_option_over_a_pty", CallerLink::kPty, true, nullptr, "ECHO DOOR READY \xFE Test User"},
    {"comm_type_0_over_pipes", CallerLink::kPipes, false, nullptr, "ECHO DOOR READY \xFE Local User"},
    {"comm_type_0_over_a_pty", CallerLink::kPty, false, nullptr, "ECHO DOOR READY \xFE Local User"},
    {"charset_asked_for_utf8", CallerLink::kPipes, true, "utf8", "ECHO DOOR READY \xFE Test User"},
};

class StdioModeTest : public testing::TestWithParam<StdioCase> {
 protected:
  // Any charset that is not null counts as UTF-8, so a row naming another set would be decoded
  // wrongly.
  bool Utf8() const { return GetParam().charset != nullptr; }

  // Reads the door's output into the screen until `done` holds.
  bool ShowsWithin(int fd, VtermScreen& screen, const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // One deadline covers all the reads, so output that keeps trickling in cannot stretch the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Has to come before poll, which takes a negative timeout as waiting for ever.
      if (left.count() <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[4096];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      // A closed pipe reads as 0 and a pty whose other side is gone as -1; either way no more
      // output will come.
      if (n <= 0) return false;
      raw_.append(buffer, static_cast<std::size_t>(n));
      screen.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    return true;
  }

  TempDir dir_;
  SocketPair socket_;  // named in DOOR32.SYS: stdio mode must leave it alone
  std::string raw_;
};

TEST_P(StdioModeTest, DrawsInCp437ReadsKeysAndEndsWhenTheCallerGoes) {
  const StdioCase& c = GetParam();
  const std::string sock = std::to_string(socket_.door);
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // door starts. The user names differ, so the greeting also shows which form was read.
  std::ofstream(dir_ / "DOOR32.SYS", std::ios::binary)
      << (c.x_option ? "2\r\n" + sock + "\r\n\r\n\r\n1\r\nTest User\r\nTester\r\n0\r\n60\r\n1\r\n1\r\n"
                     : "0\r\n0\r\n\r\n\r\n1\r\nLocal User\r\nLocal\r\n0\r\n60\r\n1\r\n2\r\n");
  DoorLaunch launch;
  launch.program = TestProgram("echo_door");
  launch.link = c.link;
  launch.inherit = {socket_.door};
  if (c.x_option) launch.args.push_back("-X");
  launch.args.push_back("-D" + (dir_ / "DOOR32.SYS").string());
  if (c.charset) launch.env["KAVRO_CHARSET"] = c.charset;
  DoorProcess door(launch);

  VtermScreen screen(Utf8() ? StreamCharset::kUtf8 : StreamCharset::kCp437);
  EXPECT_TRUE(ShowsWithin(
      door.output_fd(), screen, [&] { return screen.RowText(1).starts_with(c.greeting); }, 10s))
      << "row 1: " << screen.RowText(1);
  if (Utf8()) {
    // The square is FE in CP437 and E2 96 A0 in UTF-8. Once decoded both look the same on the
    // screen, so only the raw bytes tell them apart.
    EXPECT_NE(raw_.find("\xE2\x96\xA0"), std::string::npos);
  } else {
    EXPECT_NE(raw_.find('\xFE'), std::string::npos);
    EXPECT_EQ(raw_.find("\xE2\x96\xA0"), std::string::npos) << "UTF-8 sent to a CP437 caller";
  }

  door.SendToStdin("a\x1b[B");
  // The letter a is character 97; the down arrow's escape sequence comes back as 80, its DOS scan
  // code.
  EXPECT_TRUE(ShowsWithin(
      door.output_fd(), screen, [&] { return screen.RowText(2).starts_with("<97><80x>"); }, 10s))
      << "row 2: " << screen.RowText(2);
  EXPECT_EQ(screen.RowText(25).find_first_not_of(' '), std::string::npos) << "no status line for the caller";

  char byte;
  // An empty open socket gives -1; a stray byte would give 1 and a closed peer 0, and both fail.
  EXPECT_EQ(recv(socket_.caller, &byte, 1, MSG_DONTWAIT), -1) << "the socket was written to";

  const auto hung_up = std::chrono::steady_clock::now();
  door.HangUp();
  // Waits longer than the 6 s allowed below, so a slow exit is told apart from none.
  EXPECT_EQ(door.WaitExit(15s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - hung_up, 6s);
}

INSTANTIATE_TEST_SUITE_P(Cases, StdioModeTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavro::test
