// What the host relays between a caller and the door, for callers whose
// bytes pass through the host itself (telnet to a door on pipes, and
// browsers): 0xFF both ways, a caller who falls behind and catches up, input
// held back while the door is behind with it, and the end of the call.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/support/door_host_harness.h"
#include "tests/support/web_caller.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;

constexpr int kSmallBuffer = 4096;
constexpr std::string_view kHostGoodbye = "Back at the board. Goodbye.";

// A door of one shell line (it gets the host's arguments, and ignores them
// but --version, which the host asks at its start).
std::string ScriptDoor(const DoorDirectory& dir, const std::string& name, const std::string& line) {
  const fs::path path = dir / name;
  std::ofstream(path) << "#!/bin/sh\n[ \"$1\" = --version ] && { echo " << name << " 1; exit 0; }\n" << line << "\n";
  fs::permissions(path, fs::perms::owner_all);
  return path.string();
}

TEST(RelayedBytes, ByteFFCrossesTheHostWholeBothWays) {
  {
    SCOPED_TRACE("door to a telnet caller");
    DoorDirectory dir;
    HostConfig config;
    config.mode = "stdio-pipe";
    config.door = ScriptDoor(dir, "ff.sh", R"(printf 'A\377B\r\n'; exec sleep 60)");
    Host host(dir.path(), config);
    TcpCaller caller(host.port());
    ASSERT_TRUE(caller.WaitUntil([&](const VtermScreen&) { return caller.data().find('\n') != std::string::npos; },
                                 kStateTimeout))
        << host.log();
    EXPECT_NE(caller.data().find("A\xFF"
                                 "B"),
              std::string::npos);
    EXPECT_NE(caller.received().find("A\xFF\xFF"
                                     "B"),
              std::string::npos);
  }
  {
    SCOPED_TRACE("a browser's keys to a door on a socket");
    DoorDirectory dir;
    HostConfig config;
    config.door = TestProgram("echo_door");
    config.extra_args = {"--web", "0"};
    Host host(dir.path(), config);
    WebCaller browser(WebPort(host));
    ASSERT_TRUE(browser.WaitForText("ECHO DOOR READY")) << host.log();
    // Undoubled, the door's telnet would take 0xFF and the "b" after it as
    // one command.
    browser.Send(
        "a\xFF"
        "b");
    browser.Send("c");
    ASSERT_TRUE(browser.WaitForText("<99>")) << host.log();
    EXPECT_TRUE(ScreenShows(browser.screen(), "<97>")) << ScreenDump(browser.screen());
    EXPECT_TRUE(ScreenShows(browser.screen(), "<98>")) << ScreenDump(browser.screen());
  }
}

struct Kind {
  const char* name;
  bool web;
  const char* mode;  // the telnet callers' hand-over
};

// Telnet to a door on pipes, relayed by the host; a browser to a door on
// the host's socket pair.
const Kind kKinds[] = {{"telnet_stdio", false, "stdio-pipe"}, {"browser", true, "door32"}};

class CallerLink : public ::testing::TestWithParam<Kind> {
 protected:
  HostConfig Config(HostConfig config = WithFastDoor({})) const {
    config.callers = 0;
    config.mode = GetParam().mode;
    config.extra_args = {"--send-buffer", std::to_string(kSmallBuffer)};
    if (GetParam().web) config.extra_args.insert(config.extra_args.end(), {"--web", "0"});
    return config;
  }

  struct Caller {
    std::unique_ptr<ScreenFeed> feed;
    std::function<void(std::string_view)> send;
    std::function<bool()> over;  // the connection has closed
    int fd = -1;
  };

  Caller Call(Host& host, int receive_buffer = 0) const {
    Caller caller;
    if (GetParam().web) {
      Handshake handshake;
      handshake.receive_buffer = receive_buffer;
      auto web = std::make_unique<WebCaller>(WebPort(host), handshake);
      caller.send = [raw = web.get()](std::string_view keys) { raw->Send(keys); };
      caller.over = [raw = web.get()] { return raw->close_code().has_value() || raw->ended(); };
      caller.fd = web->fd();
      caller.feed = std::move(web);
    } else {
      auto tcp = std::make_unique<TcpCaller>(host.port(), receive_buffer);
      caller.send = [raw = tcp.get()](std::string_view keys) { raw->Send(keys); };
      caller.over = [raw = tcp.get()] { return raw->ended(); };
      caller.fd = tcp->fd();
      caller.feed = std::move(tcp);
    }
    return caller;
  }
};

// The host stops reading a door whose caller is behind; once the caller
// reads again, the door's output flows again, to the end of the call. The
// door writes a megabyte at once, far more than the buffers on the way hold.
TEST_P(CallerLink, ACallerWhoFellBehindGetsEverythingOnceReadingAgain) {
  DoorDirectory dir;
  HostConfig config;
  config.door = ScriptDoor(dir, "flood.sh", "head -c 1000000 /dev/zero | tr '\\0' x; head -c 1 >/dev/null");
  config = Config(config);
  config.mode = "stdio-pipe";  // the script's standard output is the caller, browser or not
  Host host(dir.path(), config);
  Caller caller = Call(host, kSmallBuffer);
  std::this_thread::sleep_for(1s);
  const auto xs = [&] { return std::count(caller.feed->received().begin(), caller.feed->received().end(), 'x'); };
  EXPECT_TRUE(caller.feed->WaitUntil([&](const VtermScreen&) { return xs() == 1000000; }, kStateTimeout))
      << xs() << " bytes came\n"
      << host.log();
  // The door, at its end, is still heard.
  caller.send("\r");
  EXPECT_TRUE(caller.feed->WaitForText(kHostGoodbye)) << host.log();
}

// A door that reads nothing: what its caller sends waits in the caller's
// own buffers once the host holds a little, instead of growing the host.
TEST_P(CallerLink, InputIsHeldBackWhileTheDoorIsBehindWithIt) {
  DoorDirectory dir;
  HostConfig config;
  config.door = ScriptDoor(dir, "deaf.sh", "exec sleep 60");
  Host host(dir.path(), Config(config));
  Caller caller = Call(host);
  ASSERT_NE(host.WaitForLog("started pid", kStateTimeout), "") << host.log();
  const std::size_t total = std::size_t{64} * 1024 * 1024;
  std::string flood;
  if (GetParam().web) {
    const std::string frame = Frame(kBinary, std::string(4000, 'x'));
    while (flood.size() < total) flood += frame;
  } else {
    flood.assign(total, 'x');
  }
  const std::size_t taken = Offer(caller.fd, flood, 1s);
  // The system's buffers on the way take some megabytes; not all of it.
  EXPECT_LT(taken, total / 4) << taken << " bytes taken";
}

// A caller who sends keys but takes nothing (a browser's keys count as
// activity, so its pings never fail) is hung up once the door's output has
// waited --stall-seconds for them; the door ends and its node is free.
TEST_P(CallerLink, ACallerWhoTakesNothingIsHungUpAfterTheStallDeadline) {
  DoorDirectory dir;
  HostConfig config;
  config.door = ScriptDoor(dir, "flood.sh", "head -c 1000000 /dev/zero | tr '\\0' x; head -c 1 >/dev/null");
  config = Config(config);
  config.mode = "stdio-pipe";
  config.extra_args.insert(config.extra_args.end(), {"--stall-seconds", "2"});
  Host host(dir.path(), config);
  Caller caller = Call(host, kSmallBuffer);
  ASSERT_NE(host.WaitForLog("started pid", kStateTimeout), "") << host.log();
  const auto start = SteadyClock::now();
  std::string ended;
  while (ended.empty() && SteadyClock::now() - start < 15s) {
    caller.send("x");
    ended = host.WaitForLog("node 1: caller hung up", 200ms);
  }
  EXPECT_NE(ended.find("(took none of the door's output for 2 s)"), std::string::npos) << host.log();
  EXPECT_GE(SteadyClock::now() - start, 1500ms);
  EXPECT_NE(host.WaitForLog("node 1: exited", kStateTimeout), "") << host.log();
}

// The host's goodbye goes out and the connection closes straight after,
// not at the deadline for a caller who does not read.
TEST_P(CallerLink, ClosesAsSoonAsTheGoodbyeIsOut) {
  DoorDirectory dir;
  Host host(dir.path(), Config());
  Caller caller = Call(host);
  ASSERT_TRUE(caller.feed->WaitForText(kMenuText)) << host.log();
  caller.send("Q");
  ASSERT_TRUE(caller.feed->WaitForText(kHostGoodbye)) << host.log();
  const auto shown = SteadyClock::now();
  while (!caller.over() && SteadyClock::now() - shown < 10s) caller.feed->Pump(20ms);
  EXPECT_TRUE(caller.over());
  EXPECT_LT(SteadyClock::now() - shown, 2500ms);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CallerLink, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavro::test
