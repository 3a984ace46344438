// Browser calls that outlive their connection: a page that offers the call
// protocol is given a token; when its connection is lost the call is held,
// and a page that shows the token gets the same door and its screen back. A
// second window takes the call over; every other token gets a new call; the
// hold ends with the door's hang-up, as does a host that stops. The token
// never reaches the log.

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/door_host_harness.h"
#include "tests/support/web_caller.h"

namespace kavro::test {
namespace {

HostConfig HoldingHost(int hold_seconds, std::vector<std::string> more = {}) {
  HostConfig config = WithFastDoor({});
  config.callers = 0;
  config.extra_args = {"--web", "0", "--hold", std::to_string(hold_seconds)};
  config.extra_args.insert(config.extra_args.end(), more.begin(), more.end());
  return config;
}

// A page that can come back to its call; with a token, one that does.
Handshake Page(const std::string& token = "") {
  Handshake h;
  h.extra = {{"Sec-WebSocket-Protocol", token.empty() ? "kavro-call" : "kavro-call, kavro-call." + token}};
  return h;
}

struct Greeting {
  int hold = -1;
  std::string call;
  bool resumed = false;
};

// The host's first message to the page.
Greeting GreetingOf(WebCaller& page, Ms wait = kStateTimeout) {
  if (page.texts().empty()) page.WaitUntil([&](const VtermScreen&) { return !page.texts().empty(); }, wait);
  Greeting g;
  if (page.texts().empty()) return g;
  const std::string& text = page.texts().front();
  std::smatch m;
  if (std::regex_search(text, m, std::regex(R"re("hold":(\d+))re"))) g.hold = std::stoi(m[1]);
  if (std::regex_search(text, m, std::regex(R"re("call":"([0-9a-f]*)")re"))) g.call = m[1];
  g.resumed = text.find("\"resumed\":true") != std::string::npos;
  return g;
}

// The log as far as it has come (a wait for a line that never comes).
const std::string& LogSoFar(Host& host) {
  host.WaitForLog("\x01", 200ms);
  return host.log();
}

std::size_t Started(Host& host) { return Occurrences(LogSoFar(host), " started pid "); }

// Into a game and two moves made; the screen then quiet.
void PlayTwoMoves(WebCaller& page) {
  ASSERT_TRUE(page.WaitForText(kMenuText));
  page.Send("P");
  ASSERT_TRUE(page.WaitFor([](const VtermScreen& s) { return ShownMoves(s).has_value(); }, "the board"));
  for (const auto key : {kLeft, kUp, kRight, kDown, kLeft, kUp, kRight, kDown}) {
    if (ShownMoves(page.screen()).value_or(0) >= 2) break;
    page.Send(key);
    page.WaitQuiet(150ms);
  }
  ASSERT_GE(ShownMoves(page.screen()).value_or(0), 2) << ScreenDump(page.screen());
  page.WaitQuiet(300ms);
}

// An arrow key that moves the board; false when none of the four did.
bool AMoveCounts(WebCaller& page) {
  const int before = ShownMoves(page.screen()).value_or(-1);
  for (const auto key : {kLeft, kUp, kRight, kDown}) {
    page.Send(key);
    if (page.WaitUntil([&](const VtermScreen& s) { return ShownMoves(s).value_or(-1) == before + 1; }, 1s)) {
      return true;
    }
  }
  return false;
}

TEST(HeldCalls, APageThatComesBackGetsItsDoorAndItsScreen) {
  DoorDirectory dir;
  Host host(dir.path(), HoldingHost(30));
  const int port = WebPort(host);
  WebCaller first(port, Page());
  ASSERT_EQ(first.reply().status, 101) << host.log();
  EXPECT_EQ(first.reply().headers.at("sec-websocket-protocol"), "kavro-call");
  const Greeting given = GreetingOf(first);
  EXPECT_EQ(given.hold, 30);
  EXPECT_FALSE(given.resumed);
  ASSERT_EQ(given.call.size(), 64U) << first.texts().front();
  PlayTwoMoves(first);
  first.HangUp();  // a reload: the connection simply drops
  ASSERT_NE(host.WaitForLog("node 1: call held for 30 s", kStateTimeout), "") << host.log();

  WebCaller back(port, Page(given.call));
  ASSERT_EQ(back.reply().status, 101) << host.log();
  EXPECT_EQ(back.reply().headers.at("sec-websocket-protocol"), "kavro-call");
  const Greeting again = GreetingOf(back);
  EXPECT_TRUE(again.resumed);
  EXPECT_EQ(again.call.size(), 64U);
  EXPECT_NE(again.call, given.call);  // a token is good for one return
  // Text, colours and cursor as the first connection left them.
  ASSERT_TRUE(back.WaitFor([](const VtermScreen& s) { return ShownMoves(s).has_value(); }, "the repainted board"));
  back.WaitQuiet(200ms);
  EXPECT_EQ(ScreenDiff(first.screen(), back.screen(), 25), "") << ScreenDump(back.screen());
  EXPECT_EQ(back.screen().CursorColumn(), first.screen().CursorColumn());
  EXPECT_EQ(back.screen().CursorRow(), first.screen().CursorRow());
  // The same door: nothing new started, and the next key moves its board.
  EXPECT_TRUE(AMoveCounts(back)) << ScreenDump(back.screen());
  EXPECT_EQ(Started(host), 1U) << host.log();
  EXPECT_NE(host.WaitForLog("node 1: held call resumed", kStateTimeout), "");
  EXPECT_EQ(host.log().find(given.call), std::string::npos);
  EXPECT_EQ(host.log().find(again.call), std::string::npos);
}

TEST(HeldCalls, ASecondWindowTakesTheCallOver) {
  DoorDirectory dir;
  Host host(dir.path(), HoldingHost(30));
  const int port = WebPort(host);
  WebCaller first(port, Page());
  const Greeting given = GreetingOf(first);
  PlayTwoMoves(first);

  WebCaller second(port, Page(given.call));
  EXPECT_TRUE(GreetingOf(second).resumed);
  ASSERT_TRUE(first.WaitForClose(kStateTimeout)) << host.log();
  EXPECT_EQ(first.close_code(), 4001);  // the call moved on
  ASSERT_TRUE(second.WaitFor([](const VtermScreen& s) { return ShownMoves(s).has_value(); }, "the board"));
  EXPECT_TRUE(AMoveCounts(second)) << ScreenDump(second.screen());
  EXPECT_EQ(Started(host), 1U) << host.log();
  EXPECT_NE(host.WaitForLog("node 1: the call went on in another window", kStateTimeout), "");
}

// A token that is no call's: a new call at the title, the held call left
// alone, and nothing of the token in the log.
TEST(HeldCalls, AnyOtherTokenGetsANewCall) {
  DoorDirectory dir;
  Host host(dir.path(), HoldingHost(30));
  const int port = WebPort(host);
  WebCaller held(port, Page());
  const Greeting given = GreetingOf(held);
  ASSERT_TRUE(held.WaitForText(kMenuText));
  held.HangUp();
  ASSERT_NE(host.WaitForLog("node 1: call held", kStateTimeout), "") << host.log();
  // A token spent by a return is no token afterwards.
  std::string spent;
  {
    WebCaller back(port, Page(given.call));
    spent = given.call;
    ASSERT_TRUE(GreetingOf(back).resumed);
    // Held again, under the token the return was given.
  }
  ASSERT_NE(host.WaitForLog("node 1: held call resumed", kStateTimeout), "") << host.log();

  std::string made_up(64, 'a');
  made_up[10] = given.call[10] == '7' ? '8' : '7';
  struct Case {
    const char* name;
    std::string offer;
  };
  const Case cases[] = {
      {"made up", "kavro-call, kavro-call." + made_up},
      {"spent", "kavro-call, kavro-call." + spent},
      {"upper case of the spent one", "kavro-call, kavro-call." +
                                          [&] {
                                            std::string upper = spent;
                                            for (char& c : upper)
                                              c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                                            return upper;
                                          }()},
      {"too short", "kavro-call, kavro-call." + spent.substr(0, 63)},
      {"not hex", "kavro-call, kavro-call.zz"},
  };
  std::size_t starts = 1;
  for (const Case& c : cases) {
    Handshake h;
    h.extra = {{"Sec-WebSocket-Protocol", c.offer}};
    WebCaller page(port, h);
    ASSERT_EQ(page.reply().status, 101) << c.name;
    const Greeting g = GreetingOf(page);
    EXPECT_FALSE(g.resumed) << c.name;
    EXPECT_TRUE(page.WaitForText(kMenuText)) << c.name;
    EXPECT_EQ(Started(host), ++starts) << c.name << "\n" << host.log();
    page.Send("Q");  // the new call ends; the held one stays
    EXPECT_TRUE(page.WaitForClose(kStateTimeout)) << c.name;
  }
  EXPECT_EQ(Occurrences(LogSoFar(host), "node 1: exited"), 0U) << host.log();
  EXPECT_EQ(Occurrences(host.log(), "showed a call token that belongs to no call"), std::size(cases));
  for (const Case& c : cases) {
    const std::string shown = c.offer.substr(c.offer.rfind('.') + 1);
    EXPECT_EQ(host.log().find(shown), std::string::npos) << c.name;
  }
}

TEST(HeldCalls, TheHoldEndsWithTheDoorsHangUp) {
  DoorDirectory dir;
  Host host(dir.path(), HoldingHost(1));
  const int port = WebPort(host);
  std::string token;
  {
    WebCaller page(port, Page());
    token = GreetingOf(page).call;
    ASSERT_TRUE(page.WaitForText(kMenuText));
  }
  ASSERT_NE(host.WaitForLog("node 1: held call given up after 1 s", kStateTimeout), "") << host.log();
  // As a caller's hang-up ends it.
  ASSERT_NE(host.WaitForLog("node 1: exited with code 0", kStateTimeout), "") << host.log();
  WebCaller late(port, Page(token));
  EXPECT_FALSE(GreetingOf(late).resumed);
  EXPECT_TRUE(late.WaitForText(kMenuText));
  EXPECT_EQ(Started(host), 2U);
}

TEST(HeldCalls, HeldCallsCountAsCalls) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int close;  // the refusal's close code
  };
  const Case cases[] = {
      {"the node count", {"--nodes", "1"}, 1013},
      {"the calls from one address", {"--per-ip", "1"}, 1008},
  };
  for (const Case& c : cases) {
    DoorDirectory dir;
    Host host(dir.path(), HoldingHost(30, c.args));
    const int port = WebPort(host);
    std::string token;
    {
      WebCaller page(port, Page());
      token = GreetingOf(page).call;
      ASSERT_TRUE(page.WaitForText(kMenuText)) << c.name;
    }
    ASSERT_NE(host.WaitForLog("node 1: call held", kStateTimeout), "") << c.name << host.log();
    WebCaller refused(port, Page());
    EXPECT_EQ(refused.reply().status, 101) << c.name;
    EXPECT_TRUE(refused.WaitForClose(kStateTimeout)) << c.name;
    EXPECT_EQ(refused.close_code(), c.close) << c.name;
    // The held call's own page still gets in.
    WebCaller back(port, Page(token));
    EXPECT_EQ(back.reply().status, 101) << c.name;
    EXPECT_TRUE(GreetingOf(back).resumed) << c.name;
  }
}

TEST(HeldCalls, AHostThatStopsHangsUpItsHeldDoors) {
  DoorDirectory dir;
  Host host(dir.path(), HoldingHost(30));
  const int port = WebPort(host);
  {
    WebCaller page(port, Page());
    ASSERT_TRUE(page.WaitForText(kMenuText));
  }
  ASSERT_NE(host.WaitForLog("node 1: call held", kStateTimeout), "") << host.log();
  host.Signal(SIGTERM);
  EXPECT_TRUE(host.WaitExit(kStateTimeout).has_value());
  EXPECT_NE(host.WaitForLog("node 1: exited with code 0", 0ms), "") << host.log();
  EXPECT_EQ(host.WaitForLog("node 1: killed", 0ms), "") << host.log();
}

// Not held: a page that does not offer the protocol (it has no token to
// come back with), and every page under --hold 0.
TEST(HeldCalls, WithoutAWayBackTheDoorIsHungUpAtOnce) {
  struct Case {
    const char* name;
    int hold;
    Handshake handshake;
    int greeted_hold;  // -1: no greeting
  };
  const Case cases[] = {
      {"a page without the protocol", 30, Handshake{}, -1},
      {"--hold 0", 0, Page(), 0},
  };
  for (const Case& c : cases) {
    DoorDirectory dir;
    Host host(dir.path(), HoldingHost(c.hold));
    {
      WebCaller page(WebPort(host), c.handshake);
      ASSERT_TRUE(page.WaitForText(kMenuText)) << c.name;
      // It comes before the door's first byte, if at all.
      const Greeting g = GreetingOf(page, 0ms);
      EXPECT_EQ(g.hold, c.greeted_hold) << c.name;
      EXPECT_EQ(g.call, "") << c.name;
    }
    EXPECT_NE(host.WaitForLog("node 1: exited with code 0", kStateTimeout), "") << c.name << host.log();
    EXPECT_EQ(Occurrences(LogSoFar(host), "held"), 0U) << c.name << host.log();
  }
}

}  // namespace
}  // namespace kavro::test
