// The local keyboard on a real terminal: raw mode, terminal key sequences as
// PC keys, lone Escape, Ctrl-C, and the end of input.

#include "door/platform/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "door/platform/terminal_mode.h"
#include "tests/support/door_process.h"
#include "tests/support/pty.h"

namespace kavro::test {
namespace {

namespace keyboard = kavro::platform::keyboard;
using namespace std::chrono_literals;

constexpr auto kPatience = 10s;  // generous: ASan and a busy machine

struct TypedKey {
  const char* name;
  std::string typed;
  std::vector<int> keys;
};

// clang-format off
const std::vector<TypedKey> kTypedKeys = {
    {"up", "\x1b[A", {0, 72}},      {"down", "\x1b[B", {0, 80}},      {"right", "\x1b[C", {0, 77}},
    {"left", "\x1b[D", {0, 75}},    {"up SS3", "\x1bOA", {0, 72}},    {"down SS3", "\x1bOB", {0, 80}},
    {"right SS3", "\x1bOC", {0, 77}}, {"left SS3", "\x1bOD", {0, 75}}, {"Home", "\x1b[H", {0, 71}},
    {"End", "\x1b[F", {0, 79}},     {"Home ~", "\x1b[1~", {0, 71}},   {"End ~", "\x1b[4~", {0, 79}},
    {"PgUp", "\x1b[5~", {0, 73}},   {"PgDn", "\x1b[6~", {0, 81}},     {"Ins", "\x1b[2~", {0, 82}},
    {"Del", "\x1b[3~", {0, 83}},    {"F1", "\x1bOP", {0, 59}},        {"F4", "\x1bOS", {0, 62}},
    {"F5", "\x1b[15~", {0, 63}},    {"F10", "\x1b[21~", {0, 68}},     {"letter", "k", {'k'}},
    {"Enter", "\r", {13}},          {"Ctrl-C", "\x03", {3}},          {"Ctrl-Z", "\x1a", {26}},
    {"Ctrl-S", "\x13", {19}},       {"lone Escape", "\x1b", {27}},    {"Ctrl-backslash", "\x1c", {28}},
};
// clang-format on

std::string ReportLines(const std::vector<int>& keys) {
  std::string lines;
  for (int k : keys) lines += std::to_string(k) + "\n";
  return lines;
}

TEST(KeyboardOnAPty, RawModeAndEveryKeyAsThePcGivesIt) {
  PtyProgram probe({TestProgram("key_probe"), {}, {}});
  ASSERT_TRUE(probe.WaitForReport("ready\n", kPatience)) << probe.reports();
  const termios mode = probe.SlaveMode();
  EXPECT_EQ(mode.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(mode.c_iflag & (ICRNL | IXON), 0u);

  std::string expected = "ready\n";
  for (const TypedKey& key : kTypedKeys) {
    probe.Type(key.typed);
    expected += ReportLines(key.keys);
    // Waiting for each key's report before the next also lets a lone Escape
    // run into its wait rather than into the next key.
    ASSERT_TRUE(probe.WaitForReport(expected, kPatience)) << key.name << "; reports:\n" << probe.reports();
  }
  EXPECT_EQ(probe.reports(), expected);
  // Ctrl-C, Ctrl-Z and Ctrl-\ were keys, not signals: the probe still runs.
  probe.Type("z");
  expected += "122\n";
  EXPECT_TRUE(probe.WaitForReport(expected, kPatience)) << probe.reports();
  EXPECT_EQ(probe.TakeOutput(200ms), "") << "typed keys were echoed";

  // The terminal goes: the keyboard is gone, gives no more keys, and the
  // probe's wait for keys ends rather than spinning on.
  probe.HangUp();
  EXPECT_EQ(probe.WaitExit(kPatience), 0);
  // Its last report may still be on the way when the exit is seen.
  probe.WaitForReport("gone", kPatience);
  EXPECT_EQ(probe.reports(), expected + "gone 0\n");
  EXPECT_EQ(probe.StandardError(), "");
}

class KeyboardOnADescriptor : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int fd : fds_) close(fd);
  }
  int Keep(int fd) {
    fds_.push_back(fd);
    return fd;
  }
  std::vector<int> fds_;
};

TEST_F(KeyboardOnADescriptor, EndOfInputDeliversWhatIsLeftThenIsGoneForGood) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  keyboard::UseDescriptorForTests(Keep(p[0]));
  WriteAll(p[1], "ab\x1b[");
  close(p[1]);
  std::vector<int> keys;
  while (keyboard::KeyWaiting()) keys.push_back(keyboard::ReadKey());
  // The unfinished sequence is not waited for: no byte can come to finish it.
  EXPECT_EQ(keys, (std::vector<int>{'a', 'b', 27, '['}));
  EXPECT_TRUE(keyboard::Gone());
  EXPECT_EQ(keyboard::PollFd(), -1);  // nothing to poll: a wait cannot spin on it
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(keyboard::KeyWaiting());
  EXPECT_FALSE(keyboard::PendingDeadline().has_value());
}

TEST_F(KeyboardOnADescriptor, NothingTypedIsNotTheEnd) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  keyboard::UseDescriptorForTests(Keep(p[0]));
  Keep(p[1]);
  EXPECT_FALSE(keyboard::KeyWaiting());
  EXPECT_FALSE(keyboard::Gone());
  EXPECT_EQ(keyboard::PollFd(), p[0]);
  WriteAll(p[1], "\x1b[C");
  ASSERT_TRUE(keyboard::KeyWaiting());
  EXPECT_EQ(keyboard::ReadKey(), 0);
  EXPECT_EQ(keyboard::ReadKey(), 77);
  EXPECT_FALSE(keyboard::KeyWaiting());
}

// A caller who floods standard input with keys the door does not read yet
// (it looks for keys between frames) leaves the rest with the descriptor:
// what the keyboard holds stays bounded however often it looks.
TEST_F(KeyboardOnADescriptor, LookingForKeysTakesInABoundedShareOfAFlood) {
  char name[] = "/tmp/kavro-flood-XXXXXX";
  const int fd = Keep(mkstemp(name));
  ASSERT_GE(fd, 0);
  unlink(name);
  const std::string flood(1 << 20, 'x');
  WriteAll(fd, flood);
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  keyboard::UseDescriptorForTests(fd);
  keyboard::UseCallerKeys();
  for (int look = 0; look < 200; ++look) ASSERT_TRUE(keyboard::KeyWaiting());
  EXPECT_LE(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(terminal::InputPipeline::kKeysHeld))
      << "taken in without being read";
  std::size_t keys = 0;
  while (keyboard::KeyWaiting()) keys += keyboard::ReadKey() == 'x' ? 1 : 0;
  EXPECT_EQ(keys, flood.size());
  EXPECT_TRUE(keyboard::Gone());
}

TEST_F(KeyboardOnADescriptor, RawTerminalThatHangsUpIsGone) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  Keep(slave);
  platform::RawInputMode raw(slave);
  ASSERT_TRUE(raw.active());
  keyboard::UseDescriptorForTests(slave);
  WriteAll(master, "q");
  // A raw pty reads 0 while empty; that alone must not end the keyboard.
  pollfd p{slave, POLLIN, 0};
  ASSERT_GT(poll(&p, 1, 5000), 0);
  ASSERT_TRUE(keyboard::KeyWaiting());
  EXPECT_EQ(keyboard::ReadKey(), 'q');
  EXPECT_FALSE(keyboard::KeyWaiting());
  EXPECT_FALSE(keyboard::Gone());
  close(master);
  EXPECT_FALSE(keyboard::KeyWaiting());
  EXPECT_TRUE(keyboard::Gone());
  EXPECT_EQ(keyboard::PollFd(), -1);
}

TEST(RawInputMode, SwitchesATerminalAndPutsItBackExactly) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_NE(before.c_lflag & (ECHO | ICANON | ISIG), 0u) << "a new pty should start in cooked mode";
  {
    platform::RawInputMode raw(slave);
    EXPECT_TRUE(raw.active());
    termios during{};
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(during.c_cc[VMIN], 0);
    EXPECT_EQ(during.c_oflag, before.c_oflag);  // output processing is not input's business
    raw.Restore();
    raw.Restore();
  }
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
  close(master);
  close(slave);
}

TEST(RawInputMode, LeavesAPipeAlone) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  platform::RawInputMode raw(p[0]);
  EXPECT_FALSE(raw.active());
  close(p[0]);
  close(p[1]);
}

}  // namespace
}  // namespace kavro::test
