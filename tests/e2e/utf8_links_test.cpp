// -U on the two links a caller can have: the socket transport sends UTF-8
// and takes UTF-8 keys; the keyboard of a caller on standard input takes
// UTF-8 keys. Characters cut between two receives are put together.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "door/platform/keyboard.h"
#include "door/transport/socket_transport.h"
#include "tests/support/child_process.h"

namespace kavro::door {
namespace {

using namespace std::string_literals;

std::string ReceiveAll(int fd) {
  SocketFlush();  // what the door gathered, as it sends it before a wait
  std::string got;
  char buf[256];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) return got;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

std::string SocketKeys() {
  std::string keys;
  while (SocketInputAvailable()) keys += static_cast<char>(SocketReadChar());
  return keys;
}

class Utf8Socket : public testing::Test {
 protected:
  void SetUp() override {
    // SEQPACKET keeps each send one receive, so the test places the cuts.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds_), 0);
    SocketReset();
    SocketAttach(fds_[0]);
    SocketUseUtf8();
  }
  void TearDown() override {
    SocketReset();
    test::CloseIfOpen(fds_[0]);
    test::CloseIfOpen(fds_[1]);
  }
  void Send(const std::string& bytes) { ASSERT_EQ(send(fds_[1], bytes.data(), bytes.size(), 0), std::ssize(bytes)); }
  int caller() const { return fds_[1]; }

  int fds_[2] = {-1, -1};
};

TEST_F(Utf8Socket, SendsTheAnnouncementsAsTheyAreAndTextAsUtf8) {
  SocketWrite("\xDB\xFF x\x1b[0m\r\n");
  EXPECT_EQ(ReceiveAll(caller()),
            "\xFF\xFB\x00\xFF\xFB\x01"s
            "\x1b[0;37;40m\u2588\u00A0 x\x1b[0;37;40m\r\n")
      << "0xFF is U+00A0 now, with no telnet byte left to escape; the text starts in the PC's colours";
}

TEST_F(Utf8Socket, KeysBecomeCp437AcrossReceives) {
  Send("\xC3");
  EXPECT_EQ(SocketKeys(), "") << "half a character is no key yet";
  Send("\xA9\xE2\x82\xAC\x80q\r\n");
  EXPECT_EQ(SocketKeys(), "\x82q\r") << "e-acute; the euro sign and a stray byte dropped; CR LF one CR";
}

TEST(Utf8Keyboard, KeysOnStandardInputBecomeCp437AcrossReads) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  platform::keyboard::UseDescriptorForTests(p[0]);
  platform::keyboard::UseUtf8Keys();
  test::WriteAll(p[1], "\xE2\x96");
  EXPECT_FALSE(platform::keyboard::KeyWaiting());
  test::WriteAll(p[1], "\x88\x1b[A");
  std::vector<int> keys;
  while (platform::keyboard::KeyWaiting()) keys.push_back(platform::keyboard::ReadKey());
  EXPECT_EQ(keys, (std::vector<int>{0xDB, 0, 72})) << "the full block, then the up arrow";
  platform::keyboard::UseDescriptorForTests(-1);
  close(p[0]);
  close(p[1]);
}

}  // namespace
}  // namespace kavro::door
