#include "door/transport/socket_transport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "door/platform/clock.h"
#include "door/platform/signals.h"
#include "tests/support/case_printer.h"

namespace kavro::door {
namespace {

using kavro::test::PrintTo;

using namespace std::string_literals;

// The door's end and the caller's end of a real connection. SOCK_SEQPACKET
// keeps each send one receive, so a test can place receive boundaries.
class Connection {
 public:
  explicit Connection(int type = SOCK_SEQPACKET) {
    int fds[2];
    if (socketpair(AF_UNIX, type, 0, fds) != 0) ADD_FAILURE() << "socketpair failed";
    door_ = fds[0];
    caller_ = fds[1];
  }
  ~Connection() {
    if (caller_ >= 0) close(caller_);
    if (door_ >= 0) close(door_);
  }
  int door() const { return door_; }
  int caller() const { return caller_; }
  void CallerSends(const std::string& bytes) {
    ASSERT_EQ(send(caller_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }
  // An orderly close: what the door sent is read first, or the close resets
  // the connection and the door sees a receive error instead.
  void HangUp() {
    while (!CallerReceives().empty()) {
    }
    HangUpWithoutReading();
  }
  void HangUpWithoutReading() {
    close(caller_);
    caller_ = -1;
  }
  // The door's handle now belongs to the transport, which closes it.
  void DoorHandleTaken() { door_ = -1; }
  // One message (or what a stream has), without waiting, once the door has
  // sent what it gathered (as it does before it waits); empty when nothing
  // is there.
  std::string CallerReceives() {
    SocketFlush();
    char buf[4096];
    ssize_t n = recv(caller_, buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  int door_ = -1;
  int caller_ = -1;
};

// Everything the input side delivers without waiting. A receive made only of
// telnet commands delivers nothing, so a few empty polls are allowed.
std::string DrainInput() {
  std::string got;
  for (int empty_polls = 0; empty_polls < 4;) {
    if (SocketInputAvailable()) {
      got.push_back(static_cast<char>(SocketReadChar()));
      empty_polls = 0;
    } else {
      ++empty_polls;
    }
  }
  return got;
}

class SocketTransportTest : public testing::Test {
 protected:
  void SetUp() override { SocketReset(); }
  void TearDown() override {
    SocketClose(false);
    SocketReset();
  }
  platform::ScopedVirtualClock clock_;
};

TEST_F(SocketTransportTest, AttachMakesBlockingAndAnnouncesBinaryThenEchoInOneSend) {
  Connection c;
  fcntl(c.door(), F_SETFL, fcntl(c.door(), F_GETFL) | O_NONBLOCK);
  SocketAttach(c.door());
  c.DoorHandleTaken();
  EXPECT_EQ(fcntl(SocketWaitFd(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(c.CallerReceives(), "\xFF\xFB\x00\xFF\xFB\x01"s);
  EXPECT_EQ(c.CallerReceives(), "");
  EXPECT_TRUE(SocketConnected());
}

// What is written between two waits is one send: nothing goes before the
// flush, everything in one piece at it, in the order written.
TEST_F(SocketTransportTest, WritesUntilTheFlushGoOutAsOneSend) {
  Connection c;
  SocketAttach(c.door());
  c.DoorHandleTaken();
  c.CallerReceives();  // the announcements
  SocketWrite("\x1b[5;9H"s);
  SocketWrite("tile\xFF"s);
  SocketWriteRaw("\xFF\xF9"s);
  char byte;
  EXPECT_EQ(recv(c.caller(), &byte, 1, MSG_DONTWAIT), -1) << "sent before the flush";
  EXPECT_EQ(c.CallerReceives(), "\x1b[5;9Htile\xFF\xFF\xFF\xF9"s);
  EXPECT_EQ(c.CallerReceives(), "");
}

// A board that speaks telnet to the caller itself passes plain bytes: no
// announcements, 0xFF neither doubled nor taken for a command, both ways.
TEST_F(SocketTransportTest, PlainStreamCarriesBytesAsTheyAre) {
  Connection c;
  SocketUsePlainStream();
  SocketAttach(c.door());
  c.DoorHandleTaken();
  SocketWrite(
      "a\xFF\xFB\x01"
      "b"s);
  EXPECT_EQ(c.CallerReceives(),
            "a\xFF\xFB\x01"
            "b"s)
      << "no announcements first, no doubling";
  c.CallerSends("\xFF\xFD\x03x"s);
  EXPECT_EQ(DrainInput(), "\xFF\xFD\x03x"s);
}

struct InputCase {
  const char* name;
  std::vector<std::string> receives;
  std::string keys;
};

// clang-format off
const InputCase kInputCases[] = {
    {"CR LF in one packet", {"A\r\nB"s}, "A\rB"s},
    {"CR NUL", {"a\r\0b"s}, "a\rb"s},
    {"lone LF", {"\n"s}, "\r"s},
    {"LF CR", {"\n\r"s}, "\r\r"s},
    {"CR LF NUL", {"\r\n\0"s}, "\r"s},
    {"CR ends one receive, LF starts the next", {"A\r"s, "\nB"s}, "A\rB"s},
    {"CR ends one receive, NUL starts the next", {"A\r"s, "\0B"s}, "A\rB"s},
    {"telnet answers are not keys", {"\xFF\xFD\x00\xFF\xFD\x01"s, "1"s}, "1"s},
    {"command split across receives", {"a\xFF"s, "\xFD\x01" "b"s}, "ab"s},
    {"IAC IAC is one 0xFF key", {"\xFF\xFF"s}, "\xFF"s},
    {"subnegotiation split across receives", {"\xFF\xFA\x18\x00" "AN"s, "SI\xFF\xF0q"s}, "q"s},
    {"command inside a line end leaves CR LF", {"x\r\xFF\xFB\x01\ny"s}, "x\ry"s},
};
// clang-format on

class SocketInputTest : public SocketTransportTest, public testing::WithParamInterface<InputCase> {};

TEST_P(SocketInputTest, Delivers) {
  Connection c;
  SocketAttach(c.door());
  c.DoorHandleTaken();
  for (const std::string& r : GetParam().receives) c.CallerSends(r);
  EXPECT_EQ(DrainInput(), GetParam().keys);
  EXPECT_TRUE(SocketConnected());
}

INSTANTIATE_TEST_SUITE_P(Cases, SocketInputTest, testing::ValuesIn(kInputCases), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

TEST_F(SocketTransportTest, ACrLfCutByTheReceiveSizeIsOneLineEnd) {
  Connection c(SOCK_STREAM);
  SocketAttach(c.door());
  c.DoorHandleTaken();
  // A CR LF cut by the receive size is still one line end.
  std::string burst(1500, 'x');
  burst[1023] = '\r';
  burst[1024] = '\n';
  c.CallerSends(burst);
  std::string expected = burst;
  expected.erase(1024, 1);
  EXPECT_EQ(DrainInput(), expected);
}

// A caller who floods the door with keys it does not read yet: the
// transport takes in what arrives whether keys wait or not, but holds only
// a bounded share (the rest waits with the connection), and loses none.
TEST_F(SocketTransportTest, AFloodOfKeysIsTakenInOnlyAsFarAsTheBound) {
  Connection c(SOCK_STREAM);
  SocketAttach(c.door());
  c.DoorHandleTaken();
  c.CallerReceives();
  const std::string flood(200'000, 'x');
  std::thread caller([&] {
    for (std::size_t sent = 0; sent < flood.size();) {
      const ssize_t n = send(c.caller(), flood.data() + sent, flood.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  });
  // Looks until the transport holds all it may (the caller's sends take a
  // moment), then a while longer.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (SocketCallerInput().Room() > 0 && std::chrono::steady_clock::now() < give_up) SocketPoll();
  for (int look = 0; look < 1000; ++look) SocketPoll();
  std::size_t held = 0;
  while (SocketCallerInput().PopKey() == 'x') ++held;
  EXPECT_GT(held, 1024u) << "taken in only while no key waited";
  EXPECT_LE(held, terminal::InputPipeline::kKeysHeld);
  std::size_t rest = 0;
  while (rest + held < flood.size() && SocketReadChar() == 'x') ++rest;
  caller.join();
  EXPECT_EQ(held + rest, flood.size());
  EXPECT_FALSE(SocketInputAvailable());
}

TEST_F(SocketTransportTest, PeekLeavesTheByteAndReadTakesIt) {
  Connection c;
  SocketAttach(c.door());
  c.DoorHandleTaken();
  c.CallerSends("xy");
  ASSERT_TRUE(SocketInputAvailable());
  EXPECT_EQ(SocketPeekChar(), 'x');
  EXPECT_EQ(SocketPeekChar(), 'x');
  EXPECT_EQ(SocketReadChar(), 'x');
  EXPECT_EQ(SocketPeekChar(), 'y');
  EXPECT_EQ(SocketReadChar(), 'y');
  EXPECT_FALSE(SocketInputAvailable());
}

TEST(SocketTransportWait, ReadCharWaitsForAByteThatArrivesLater) {
  SocketReset();
  Connection c;
  SocketAttach(c.door());
  c.DoorHandleTaken();
  std::thread caller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    c.CallerSends("k");
  });
  EXPECT_EQ(SocketReadChar(), 'k');
  caller.join();
  SocketClose(false);
  SocketReset();
}

struct OutputCase {
  const char* name;
  std::string text;
  std::string sent;  // one send; empty means nothing at all was sent
};

// clang-format off
const OutputCase kOutputCases[] = {
    {"plain", "Hello\r\n"s, "Hello\r\n"s},
    {"0xFF doubled", "a\xFF" "b"s, "a\xFF\xFF" "b"s},
    {"two 0xFF become four", "\xFF\xFF"s, "\xFF\xFF\xFF\xFF"s},
    {"NUL passes", "\0x"s, "\0x"s},
    {"empty sends nothing", ""s, ""s},
};
// clang-format on

class SocketOutputTest : public SocketTransportTest, public testing::WithParamInterface<OutputCase> {};

TEST_P(SocketOutputTest, SendsInOnePiece) {
  Connection c;
  SocketAttach(c.door());
  c.DoorHandleTaken();
  c.CallerReceives();  // the announcements
  SocketWrite(GetParam().text);
  EXPECT_EQ(c.CallerReceives(), GetParam().sent);
  pollfd p{c.caller(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "more than one send";
}

INSTANTIATE_TEST_SUITE_P(Cases, SocketOutputTest, testing::ValuesIn(kOutputCases), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

// A restore whose save had other colours is followed by the current ones,
// for a CP437 caller and for one found to read UTF-8 between a save and its
// restore (the stream that takes over knows what was saved).
TEST_F(SocketTransportTest, ARestoredCursorKeepsTheColoursAndTheSwitchToUtf8KeepsTheSave) {
  Connection c;
  SocketAttach(c.door());
  c.DoorHandleTaken();
  c.CallerReceives();  // the announcements
  SocketWrite("\x1b[s\x1b[1;44m\xdb\x1b[u"s);
  EXPECT_EQ(c.CallerReceives(), "\x1b[s\x1b[1;44m\xdb\x1b[u\x1b[0;1;44m"s);
  SocketWrite("\x1b[0;1;33m\x1b[s\x1b[0m"s);
  c.CallerReceives();
  SocketUseUtf8();
  // The terminal saved bright yellow and has it again at the restore.
  SocketWrite("\x1b[1;33m\xdb\x1b[u"s);
  EXPECT_EQ(c.CallerReceives(), "\x1b[0;37;40m\x1b[1;33m\u2588\x1b[u"s);
  SocketWrite("\x1b[44m\x1b[u"s);
  EXPECT_EQ(c.CallerReceives(), "\x1b[44m\x1b[u\x1b[0;37;40;1;33;44m"s);
}

TEST_F(SocketTransportTest, WriteRawDoesNotEscape) {
  Connection c;
  SocketAttach(c.door());
  c.DoorHandleTaken();
  c.CallerReceives();
  SocketWriteRaw("\xFF\xFD\x03"s);
  EXPECT_EQ(c.CallerReceives(), "\xFF\xFD\x03"s);
}

// A caller who hangs up with keys typed ahead has gone now, not once the keys
// are used up: the keys are not played.
TEST_F(SocketTransportTest, HangUpIsNoticedAtOnceAndDropsTheKeysTypedAhead) {
  for (const bool half_close : {false, true}) {
    SCOPED_TRACE(half_close ? "caller shuts its sending side" : "caller closes");
    SocketReset();
    Connection c(SOCK_STREAM);
    SocketAttach(c.door());
    c.DoorHandleTaken();
    c.CallerSends("qwerty");
    EXPECT_TRUE(SocketInputAvailable());
    EXPECT_EQ(SocketReadChar(), 'q');
    if (half_close) {
      shutdown(c.caller(), SHUT_WR);
    } else {
      c.HangUp();
    }
    EXPECT_FALSE(SocketConnected()) << "five keys still buffered";
    EXPECT_FALSE(SocketInputAvailable());
    EXPECT_EQ(SocketWaitFd(), -1);
    // Called anyway on the dead connection: returns at once instead of hanging.
    EXPECT_EQ(SocketReadChar(), 0);
    EXPECT_EQ(SocketPeekChar(), 0);
    SocketClose(false);
  }
}

TEST_F(SocketTransportTest, SendingToAGoneCallerDoesNotKillTheProcess) {
  // Default SIGPIPE action, as a process that never installed handlers has.
  auto old = std::signal(SIGPIPE, SIG_DFL);
  Connection c(SOCK_STREAM);
  SocketAttach(c.door());
  c.DoorHandleTaken();
  c.HangUpWithoutReading();  // unread announcements: the connection is reset
  for (int i = 0; i < 3; ++i) SocketWrite(std::string(70000, 'z'));
  std::signal(SIGPIPE, old);
  EXPECT_FALSE(SocketInputAvailable());
  EXPECT_FALSE(SocketConnected());
}

TEST_F(SocketTransportTest, AnUncheckableHandleLooksLikeSilenceAndNeverHangs) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  close(p[1]);  // p[0] is now a descriptor number that is not open
  SocketAttach(p[0]);
  EXPECT_FALSE(SocketInputAvailable());
  EXPECT_TRUE(SocketConnected());
  EXPECT_EQ(SocketReadChar(), 0);
  SocketReset();  // not ours to close
}

TEST_F(SocketTransportTest, NothingAttachedMeansNoInputAndNoWaitFd) {
  EXPECT_EQ(SocketWaitFd(), -1);
  EXPECT_FALSE(SocketInputAvailable());
  EXPECT_EQ(SocketReadChar(), 0);
  SocketWrite("ignored");
  SocketClose(false);
}

TEST_F(SocketTransportTest, CloseLeavesTheConnectionToTheBbsAndSecondCloseDoesNothing) {
  Connection c(SOCK_STREAM);
  const int door = c.door();
  const int bbs_copy = dup(door);  // the BBS still holds the connection
  SocketAttach(door);
  c.DoorHandleTaken();
  SocketClose(false);
  EXPECT_EQ(SocketWaitFd(), -1);
  EXPECT_EQ(fcntl(door, F_GETFD), -1);
  pollfd p{c.caller(), POLLIN | POLLRDHUP, 0};
  poll(&p, 1, 0);
  EXPECT_EQ(p.revents & (POLLRDHUP | POLLHUP), 0) << "no shutdown without being asked";

  // A descriptor that reuses the number must survive a second close.
  ASSERT_EQ(dup2(bbs_copy, door), door);
  SocketClose(false);
  EXPECT_NE(fcntl(door, F_GETFD), -1);
  close(door);
  close(bbs_copy);
}

TEST_F(SocketTransportTest, CloseWithShutdownEndsTheConnection) {
  Connection c(SOCK_STREAM);
  const int bbs_copy = dup(c.door());
  SocketAttach(c.door());
  c.DoorHandleTaken();
  c.CallerReceives();
  SocketClose(true);
  char byte;
  EXPECT_EQ(recv(c.caller(), &byte, 1, MSG_DONTWAIT), 0) << "caller sees the end";
  close(bbs_copy);
}

// A board may hand over a non-blocking connection, or one with a send
// time-out, or make it non-blocking while the door runs: a send the
// connection cannot take at once waits for the caller and goes on.
struct SlowCallerCase {
  const char* name;
  bool non_blocking;
  bool send_timeout;
};

const SlowCallerCase kSlowCallers[] = {
    {"non_blocking", true, false},
    {"send_time_out", false, true},
};

class SlowCallerTest : public SocketTransportTest, public testing::WithParamInterface<SlowCallerCase> {};

TEST_P(SlowCallerTest, NothingSentIsLost) {
  Connection c(SOCK_STREAM);
  int small = 4096;
  setsockopt(c.door(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(c.caller(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  SocketAttach(c.door());
  c.DoorHandleTaken();
  // As the board's own thread might, after the door took the connection over.
  const int door = SocketWaitFd();
  if (GetParam().non_blocking) fcntl(door, F_SETFL, fcntl(door, F_GETFL) | O_NONBLOCK);
  if (GetParam().send_timeout) {
    const timeval brief{0, 1000};
    setsockopt(door, SOL_SOCKET, SO_SNDTIMEO, &brief, sizeof brief);
  }
  std::string sent;
  for (int i = 0; i < 40'000; ++i) sent += static_cast<char>('a' + i % 26);
  std::string received;
  std::thread slow_reader([&] {
    char buf[512];
    for (;;) {
      // Longer than the send time-out: a send that gives up on it loses bytes.
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      const ssize_t n = recv(c.caller(), buf, sizeof buf, 0);
      if (n <= 0) break;
      received.append(buf, static_cast<std::size_t>(n));
    }
  });
  SocketWrite(sent);
  SocketClose(true);
  slow_reader.join();
  ASSERT_GE(received.size(), 6u);
  EXPECT_EQ(received.substr(0, 6), "\xFF\xFB\x00\xFF\xFB\x01"s);
  EXPECT_EQ(received.size() - 6, sent.size());
  EXPECT_TRUE(received.substr(6) == sent) << "bytes lost or out of order";
}

INSTANTIATE_TEST_SUITE_P(Cases, SlowCallerTest, testing::ValuesIn(kSlowCallers),
                         [](const auto& info) { return std::string(info.param.name); });

// The board shares the open connection with the door: it gets it back as it
// handed it over, non-blocking or not.
TEST_F(SocketTransportTest, CloseHandsTheConnectionBackWithTheFlagsFound) {
  for (const bool non_blocking : {true, false}) {
    SCOPED_TRACE(non_blocking ? "non-blocking" : "blocking");
    SocketReset();
    Connection c(SOCK_STREAM);
    const int bbs_copy = dup(c.door());
    const int found = fcntl(bbs_copy, F_GETFL) | (non_blocking ? O_NONBLOCK : 0);
    fcntl(bbs_copy, F_SETFL, found);
    SocketAttach(c.door());
    c.DoorHandleTaken();
    EXPECT_EQ(fcntl(bbs_copy, F_GETFL) & O_NONBLOCK, 0) << "the door works on a blocking connection";
    SocketClose(false);
    EXPECT_EQ(fcntl(bbs_copy, F_GETFL), found);
    close(bbs_copy);
  }
}

// A caller who stops reading (a link gone dead without a close) fills the
// send buffer and blocks the door in send. SIGTERM must still end the run,
// although its exit handler writes to that same caller.
TEST(SocketTransportTermination, SigtermEndsARunBlockedSendingToAStalledCaller) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(10);  // a hang ends on SIGALRM instead, which fails the test
        platform::InstallSignalHandlers();
        Connection c(SOCK_STREAM);
        SocketAttach(c.door());
        std::atexit([] { SocketWrite(std::string(1 << 20, 'x')); });
        const pthread_t main_thread = pthread_self();
        std::thread([main_thread] {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          pthread_kill(main_thread, SIGTERM);
        }).detach();
        for (;;) {
          SocketWrite(std::string(1 << 20, 'y'));
          platform::ExitIfTerminationRequested();  // as the door's next wait does
        }
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kavro::door
