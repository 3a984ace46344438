// One event loop for every caller: a caller who stops reading holds up only
// their own door, and the host still ends within a second when told to,
// every door given its hang-up.

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <utility>

#include "tests/support/door_host_harness.h"
#include "tests/support/shown_board.h"
#include "tests/support/web_caller.h"

namespace kavro::test {
namespace {

// The smallest buffers the system gives, so that a stall fills them soon.
constexpr int kSmallBuffer = 4096;

struct Kind {
  const char* name;
  bool web;
  const char* mode;  // the telnet callers' hand-over
};

// Telnet through the host's own relay (stdio): where one blocking send to a
// caller who stopped reading once froze every node; and browsers.
const Kind kKinds[] = {{"telnet_stdio", false, "stdio-pipe"}, {"browser", true, "door32"}};

class StalledCaller : public ::testing::TestWithParam<Kind> {
 protected:
  HostConfig Config() const {
    HostConfig config = WithFastDoor({});
    config.callers = 0;
    config.mode = GetParam().mode;
    config.extra_args = {"--send-buffer", std::to_string(kSmallBuffer)};
    if (GetParam().web) config.extra_args.insert(config.extra_args.end(), {"--web", "0"});
    return config;
  }

  // A caller of the kind who reads the menu, then floods the door with
  // keys whose screens it never reads.
  std::unique_ptr<ScreenFeed> Stall(Host& host) {
    std::string keys = "P";
    for (int i = 0; i < 400; ++i) keys += std::string(i % 2 ? kLeft : kRight) + std::string(i % 3 ? kUp : kDown);
    if (GetParam().web) {
      Handshake slow;
      slow.receive_buffer = kSmallBuffer;
      auto caller = std::make_unique<WebCaller>(WebPort(host), slow);
      EXPECT_TRUE(caller->WaitForText(kMenuText));
      caller->Send(keys);
      return caller;
    }
    auto caller = std::make_unique<TcpCaller>(host.port(), kSmallBuffer);
    EXPECT_TRUE(caller->WaitForText(kMenuText));
    caller->Send(keys);
    return caller;
  }

  // A second caller of the kind plays: each move shows within a second.
  void PlayBeside(Host& host) {
    std::unique_ptr<ScreenFeed> player;
    std::function<void(std::string_view)> type;
    if (GetParam().web) {
      auto web = std::make_unique<WebCaller>(WebPort(host));
      type = [raw = web.get()](std::string_view keys) { raw->Send(keys); };
      player = std::move(web);
    } else {
      auto tcp = std::make_unique<TcpCaller>(host.port());
      type = [raw = tcp.get()](std::string_view keys) { raw->Send(keys); };
      player = std::move(tcp);
    }
    ASSERT_TRUE(player->WaitForText(kMenuText, 5s)) << host.log();
    type("P");
    ASSERT_TRUE(player->WaitFor([](const VtermScreen& s) { return ShownMoves(s).has_value(); }, "the play screen", 5s));
    const std::pair<SlideWay, std::string_view> ways[] = {
        {SlideWay::kLeft, kLeft}, {SlideWay::kUp, kUp}, {SlideWay::kRight, kRight}, {SlideWay::kDown, kDown}};
    for (int move = 0; move < 6; ++move) {
      player->WaitQuiet(100ms);
      const ShownTiles before = ShownBoard(player->screen());
      const int moves = ShownMoves(player->screen()).value_or(0);
      for (const auto& [way, bytes] : ways) {
        if (Slid(before, way) == before) continue;
        const auto sent = SteadyClock::now();
        type(bytes);
        ASSERT_TRUE(player->WaitUntil([&](const VtermScreen& s) { return ShownMoves(s).value_or(0) > moves; }, 5s))
            << "move " << move << " never showed";
        EXPECT_LT(SteadyClock::now() - sent, 1s) << "move " << move;
        break;
      }
    }
  }
};

TEST_P(StalledCaller, HoldsUpOnlyTheirOwnDoor) {
  DoorDirectory dir;
  Host host(dir.path(), Config());
  auto stalled = Stall(host);
  // Long enough for the stalled door's output to fill every buffer on its way.
  std::this_thread::sleep_for(1s);
  PlayBeside(host);
  // The stalled door is still there, waiting for its caller.
  EXPECT_EQ(host.WaitForLog("node 1: exited", 0ms), "") << host.log();
}

TEST_P(StalledCaller, DoesNotKeepTheHostFromEndingAtSigterm) {
  DoorDirectory dir;
  Host host(dir.path(), Config());
  auto stalled = Stall(host);
  std::this_thread::sleep_for(1s);
  const auto signalled = SteadyClock::now();
  host.Signal(SIGTERM);
  ASSERT_TRUE(host.WaitExit(3s).has_value()) << host.log();
  EXPECT_LT(SteadyClock::now() - signalled, 1200ms) << host.log();
  // The door had its hang-up and ended by itself, not killed.
  EXPECT_NE(host.WaitForLog("node 1: exited with code", 0ms), "") << host.log();
}

INSTANTIATE_TEST_SUITE_P(Kinds, StalledCaller, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

TEST(PerAddressLimit, CountsTelnetAndBrowserCallsTogether) {
  DoorDirectory dir;
  HostConfig config = WithFastDoor({});
  config.callers = 0;
  config.per_ip = 2;
  config.extra_args = {"--web", "0"};
  Host host(dir.path(), config);
  TcpCaller telnet(host.port());
  ASSERT_TRUE(telnet.WaitForText(kMenuText));
  WebCaller browser(WebPort(host));
  ASSERT_TRUE(browser.WaitForText(kMenuText));

  WebCaller third(WebPort(host));
  ASSERT_TRUE(third.WaitForClose(kStateTimeout));
  EXPECT_EQ(third.close_code(), 1008);
  TcpCaller fourth(host.port());
  EXPECT_TRUE(fourth.WaitForText("Too many calls from your address"));
  fourth.WaitQuiet(200ms);
  EXPECT_TRUE(fourth.ended());
  EXPECT_NE(host.WaitForLog("telnet: refused 127.0.0.1", kStateTimeout), "");
  EXPECT_EQ(Occurrences(host.log(), " started pid "), 2u) << host.log();

  // A call ended makes room for the next.
  browser.HangUp();
  ASSERT_NE(host.WaitForLog("exited with code 0", kStateTimeout), "") << host.log();
  WebCaller again(WebPort(host));
  EXPECT_EQ(again.reply().status, 101);
  EXPECT_TRUE(again.WaitForText(kMenuText));
}

// An IPv4 caller reaches a dual-stack listener as ::ffff:a.b.c.d: still one
// address, counted with its telnet calls.
TEST(PerAddressLimit, CountsAnAddressAsOneOnADualStackListener) {
  DoorDirectory dir;
  HostConfig config = WithFastDoor({});
  config.callers = 0;
  config.per_ip = 1;
  config.extra_args = {"--web", "0", "--web-address", "::"};
  Host host(dir.path(), config);
  const std::string line = host.WaitForLog("web on :::", kStateTimeout);
  ASSERT_NE(line, "") << host.log();
  const int port = std::atoi(line.c_str() + line.find(":::") + 3);
  TcpCaller telnet(host.port());
  ASSERT_TRUE(telnet.WaitForText(kMenuText));
  WebCaller browser(port);
  ASSERT_TRUE(browser.WaitForClose(kStateTimeout)) << host.log();
  EXPECT_EQ(browser.close_code(), 1008);
  EXPECT_NE(host.WaitForLog("web: refused 127.0.0.1: Too many calls", kStateTimeout), "") << host.log();
  EXPECT_EQ(Occurrences(host.log(), " started pid "), 1u) << host.log();
}

// Behind --proxy a browser is the address the proxy appended last, on
// whichever X-Forwarded-For line, with or without a port.
TEST(PerAddressLimit, CountsTheBrowserBehindTheProxyByWhatTheProxySaw) {
  DoorDirectory dir;
  HostConfig config = WithFastDoor({});
  config.callers = 0;
  config.per_ip = 1;
  config.extra_args = {"--web", "0", "--proxy", "127.0.0.1"};
  Host host(dir.path(), config);
  const int port = WebPort(host);
  Handshake first;
  first.extra = {{"X-Forwarded-For", "10.9.9.9, 192.0.2.1"}};
  WebCaller one(port, first);
  ASSERT_TRUE(one.WaitForText(kMenuText)) << host.log();
  EXPECT_NE(host.WaitForLog("node 1: browser caller from 192.0.2.1", kStateTimeout), "") << host.log();
  // What the browser said of itself comes first, and counts for nothing.
  Handshake same;
  same.extra = {{"X-Forwarded-For", "203.0.113.5"}, {"X-Forwarded-For", "198.51.100.1, 192.0.2.1:5555"}};
  WebCaller two(port, same);
  ASSERT_TRUE(two.WaitForClose(kStateTimeout)) << host.log();
  EXPECT_EQ(two.close_code(), 1008);
  EXPECT_NE(host.WaitForLog("web: refused 192.0.2.1: Too many calls", kStateTimeout), "") << host.log();
  Handshake other;
  other.extra = {{"X-Forwarded-For", "192.0.2.1"}, {"X-Forwarded-For", "[2001:db8::5]:443"}};
  WebCaller three(port, other);
  ASSERT_TRUE(three.WaitForText(kMenuText)) << host.log();
  EXPECT_NE(host.WaitForLog("node 2: browser caller from 2001:db8::5", kStateTimeout), "") << host.log();
}

}  // namespace
}  // namespace kavro::test
