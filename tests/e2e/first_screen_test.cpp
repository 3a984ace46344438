// The character-set question costs the caller nothing behind a board: after
// the question the door's next send is the erase of what it drew together
// with the first screen (the title and the menu line), not the erase, a blank
// screen and the title one after another. Behind a board's relay with Nagle
// on, each small send after another waits for the caller's acknowledgement
// of that one, which a caller may put off 40 ms. Every send of the door is
// one record on a SOCK_SEQPACKET socket pair, on standard input and output
// (-X) or as its socket.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/case_printer.h"
#include "tests/support/door_directory.h"
#include "tests/support/door_process.h"

namespace kavro::test {
namespace {

using namespace std::chrono_literals;
using test::PrintTo;

constexpr std::string_view kQuestion = "\x1b[6n\xc3\xa7\x1b[6n";
constexpr std::string_view kCp437Answers = "\x1b[1;1R\x1b[1;3R";  // both at once, as one read brings them
constexpr std::string_view kErase = "\x1b[1;1H\x1b[K";            // back to where the first answer said
constexpr std::string_view kMenuLineEnd = "uit";                  // of [Q]uit

struct FirstScreenCase {
  const char* name;
  bool stdio;
  std::vector<std::string> options;
  std::vector<std::string> sends_before;  // what each send before the first screen holds
  bool erase_first;                       // the first screen's send begins with the erase
};

const FirstScreenCase kCases[] = {
    {"stdio_asked", true, {}, {std::string(kQuestion)}, true},
    {"stdio_told", true, {"-C"}, {}, false},
    {"socket_asked", false, {}, {std::string("\xFF\xFB\x00\xFF\xFB\x01", 6), std::string(kQuestion)}, true},
};

class FirstScreen : public testing::TestWithParam<FirstScreenCase> {};

TEST_P(FirstScreen, ComesInOneSendAfterTheQuestion) {
  const FirstScreenCase& c = GetParam();
  DoorDirectory dir;
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
  const int caller = pair[0];
  const int door_end = pair[1];
  DoorLaunch launch;
  launch.cwd = dir.path().string();
  launch.inherit = {door_end};
  if (c.stdio) {
    // The socket pair as standard input and output.
    launch.program = "/bin/sh";
    const std::string fd = std::to_string(door_end);
    launch.args = {"-c", "exec \"$0\" -X \"$@\" <&" + fd + " >&" + fd, KAVRO_BINARY, "-D" + dir.WriteDoor32Sys({})};
  } else {
    launch.program = KAVRO_BINARY;
    launch.args = {"-N1", "-S" + std::to_string(door_end)};
  }
  launch.args.insert(launch.args.end(), c.options.begin(), c.options.end());
  DoorProcess door(launch);
  close(door_end);

  std::vector<std::string> sends;
  while (sends.empty() || sends.back().find(kMenuLineEnd) == std::string::npos) {
    pollfd p{caller, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 10'000), 0) << "no first screen; sends so far " << testing::PrintToString(sends);
    std::string record(65536, '\0');
    const ssize_t n = recv(caller, record.data(), record.size(), 0);
    ASSERT_GT(n, 0);
    record.resize(static_cast<std::size_t>(n));
    if (record.find(kQuestion) != std::string::npos) {
      ASSERT_EQ(send(caller, kCp437Answers.data(), kCp437Answers.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(kCp437Answers.size()));
    }
    sends.push_back(record);
  }
  const std::vector<std::string> before(sends.begin(), sends.end() - 1);
  EXPECT_EQ(before, c.sends_before);
  EXPECT_EQ(sends.back().rfind(kErase, 0) == 0, c.erase_first) << testing::PrintToString(sends.back().substr(0, 40));
  close(caller);
  EXPECT_EQ(door.WaitExit(20s), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstScreen, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavro::test
