// Browser callers through the door host's web listener, from a WebSocket
// client of the tests' own: the handshake and what it refuses, the page's
// files, the frames both ways and every bad one, pings, and the end of a
// call from either side.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/door_host_harness.h"
#include "tests/support/web_caller.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;

// Gives the tests a host with its web listener on; they start Host with it, ask WebPort for the
// port and connect WebCaller or HttpGet there. The options in more go after the common ones.
HostConfig WebHost(std::vector<std::string> more = {}) {
  HostConfig config = WithFastDoor({});
  config.callers = 0;  // serve until the test ends
  config.extra_args = {"--web", "0"};
  config.extra_args.insert(config.extra_args.end(), more.begin(), more.end());
  return config;
}

// Origin and Host are set separately, so a case can pair them as a proxy would: both name
// door.example.org while the connection still goes to the test's own port.
Handshake From(const std::string& origin, const std::string& host = "") {
  Handshake h;
  h.origin = origin;
  h.host = host;
  return h;
}

// Nothing else differs from the default handshake, which gets 101, so a 400 can only be due to the
// key.
Handshake WithoutKey() {
  Handshake h;
  h.key = false;
  return h;
}

Handshake Version(const std::string& version) {
  Handshake h;
  h.version = version;
  return h;
}

Handshake To(const std::string& target) {
  Handshake h;
  h.target = target;
  return h;
}

// A running total over the host's whole log, not the number of doors now open; callers compare it
// with all the starts so far.
std::size_t Started(const Host& host) { return Occurrences(host.log(), " started pid "); }

// Binary mode keeps the CR LF pairs that the drop file check looks for. A file that cannot be
// opened reads as an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WebCallers, PlayInABrowserAndHangingUpEndsTheDoor) {
  DoorDirectory dir;
  HostConfig config = WebHost();
  // On the first node with the first call this becomes "Web 1/1", as the drop file shows below.
  config.name = "Web %n/%c";
  config.minutes = 7;
  Host host(dir.path(), config);
  {
    WebCaller browser(WebPort(host));
    ASSERT_EQ(browser.reply().status, 101) << host.log();
    // The accept value is computed from the client's key, so one constant can match only while
    // WebCaller sends the key that belongs to it.
    EXPECT_EQ(browser.reply().headers.at("sec-websocket-accept"), kSampleAccept);
    ASSERT_TRUE(browser.WaitForText(kMenuText));
    // The door's telnet announcements are taken out: UTF-8 has no 0xFF.
    EXPECT_EQ(browser.received().find('\xFF'), std::string::npos);
    // all_of holds for an empty list too; the wait for the menu above makes sure that something
    // had arrived.
    EXPECT_TRUE(
        std::all_of(browser.opcodes().begin(), browser.opcodes().end(), [](std::uint8_t op) { return op == kBinary; }));
    // Keys as xterm.js's attach add-on sends them (text), and as binary.
    browser.SendText("P");
    // Has to be an ASSERT: the next line dereferences ShownMoves, which is empty until the play
    // screen shows.
    ASSERT_TRUE(browser.WaitFor([](const VtermScreen& s) { return ShownMoves(s).has_value(); }, "the play screen"));
    const int before = *ShownMoves(browser.screen());
    // A key that slides no tile need not count as a move, so several directions are tried and the
    // check asks only for more moves than before.
    for (const auto key : {kLeft, kUp, kRight, kDown, kLeft, kUp}) browser.Send(key);
    EXPECT_TRUE(
        browser.WaitFor([&](const VtermScreen& s) { return ShownMoves(s).value_or(0) > before; }, "a move counted"));
    // --name and --minutes hold for browser callers, with -U for their UTF-8.
    const std::string drop = ReadFile(dir / "nodes" / "1" / "DOOR32.SYS");
    // The leading line break and the one after 7 make whole lines match: the name twice, then the
    // minutes two lines on. A 17 in place of the 7 would not pass.
    EXPECT_NE(drop.find("\r\nWeb 1/1\r\nWeb 1/1\r\n20\r\n7\r\n"), std::string::npos) << drop;
  }  // the browser's connection drops mid-game
  EXPECT_NE(host.WaitForLog("node 1: caller hung up", kStateTimeout), "") << host.log();
  // Exit code 0 shows that the door ended by itself after the hang-up; a killed one would not
  // report it.
  EXPECT_NE(host.WaitForLog("node 1: exited with code 0, 0 bytes on stderr", kStateTimeout), "") << host.log();
}

// Here the door ends first, on Q, and the browser must get a proper close frame with 1000 and not
// just a dropped connection.
TEST(WebCallers, DoorsEndClosesWithNormalClosure) {
  DoorDirectory dir;
  Host host(dir.path(), WebHost());
  WebCaller browser(WebPort(host));
  ASSERT_TRUE(browser.WaitForText(kMenuText));
  browser.Send("Q");
  ASSERT_TRUE(browser.WaitForClose(kStateTimeout)) << host.log();
  EXPECT_EQ(browser.close_code(), 1000);
  EXPECT_NE(host.WaitForLog("node 1: exited with code 0", kStateTimeout), "") << host.log();
}

// One node: a refused handshake that kept it would leave the next case busy.
// A call the host refuses is a WebSocket closed at once with the reason for
// the page to show; a request that is no browser's handshake gets its HTTP
// status.
TEST(WebCallers, HandshakesThatAreRefusedStartNothing) {
  DoorDirectory dir;
  HostConfig config = WebHost(
      {"--origin", "https://bbs.example.org", "--host-name", "door.example.org", "--host-name", "Alias.Example"});
  config.nodes = 1;
  Host host(dir.path(), config);
  const int port = WebPort(host);
  struct Case {
    const char* name;
    Handshake handshake;
    int status;
    int close;  // the host's close code of a refused call; 0: the call is served
  };
  const std::string p = ":" + std::to_string(port);
  const std::string own = "http://127.0.0.1" + p;
  // clang-format off
  const Case cases[] = {
      {"a version Beast refuses", Version("8"), 426, 0},
      {"no Origin (not a page)", {}, 101, 0},
      {"the page's own origin", From(own), 101, 0},
      {"an origin the sysop named", From("https://bbs.example.org"), 101, 0},
      {"behind a proxy that passes a named Host", From("https://door.example.org", "door.example.org"), 101, 0},
      {"a named Host in another case", From("http://alias.example" + p, "ALIAS.example" + p), 101, 0},
      {"localhost on loopback", From("http://localhost" + p, "localhost" + p), 101, 0},
      {"another site's page", From("https://evil.example.com"), 101, 1008},
      {"another port's page", From("http://127.0.0.1:1"), 101, 1008},
      {"a name rebound to this host", From("http://evil.example" + p, "evil.example" + p), 101, 1008},
      {"a rebound name, no Origin", From("", "evil.example" + p), 101, 1008},
      {"another address in Host", From("http://127.0.0.2" + p, "127.0.0.2" + p), 101, 1008},
      {"no Sec-WebSocket-Key", WithoutKey(), 400, 0},
      {"another path", To("/socket"), 404, 0},
  };
  // clang-format on
  std::size_t expected_starts = 0;
  for (const Case& c : cases) {
    const bool served = c.status == 101 && c.close == 0;
    {
      WebCaller browser(port, c.handshake);
      ASSERT_EQ(browser.reply().status, c.status) << c.name;
      if (served) {
        ++expected_starts;
        EXPECT_TRUE(browser.WaitForText(kMenuText)) << c.name;
      } else if (c.status == 101) {
        ASSERT_TRUE(browser.WaitForClose(kStateTimeout)) << c.name;
        EXPECT_EQ(browser.close_code(), c.close) << c.name;
        EXPECT_EQ(browser.close_reason(), "This is not this board's page.") << c.name;
      }
    }
    if (served) {
      // The door ends before the next case, which starts on node 1 again.
      const auto deadline = SteadyClock::now() + kStateTimeout;
      while (host.ExitCodes().size() < expected_starts && SteadyClock::now() < deadline) {
        host.WaitForLog("\x01", 50ms);
      }
    } else {
      host.WaitForLog("\x01", 300ms);  // what the host logs of the refusal
    }
    EXPECT_EQ(Started(host), expected_starts) << c.name << "\n" << host.log();
    EXPECT_EQ(host.ExitCodes().size(), expected_starts) << c.name << "\n" << host.log();
  }
  EXPECT_NE(host.WaitForLog("web: refused 127.0.0.1: Host evil.example" + p + " is not a name of this host", 0ms), "");
  EXPECT_NE(host.WaitForLog("web: refused 127.0.0.1: a page from origin https://evil.example.com", 0ms), "");
}

// Every refusal a caller meets at the door says why, in words the page
// shows; the log says it too.
TEST(WebCallers, RefusedCallsSayWhy) {
  DoorDirectory dir;
  HostConfig config = WebHost();
  config.nodes = 2;
  config.per_ip = 1;
  Host host(dir.path(), config);
  const int port = WebPort(host);
  WebCaller first(port);
  ASSERT_TRUE(first.WaitForText(kMenuText));
  WebCaller second(port);
  ASSERT_TRUE(second.WaitForClose(kStateTimeout));
  EXPECT_EQ(second.close_code(), 1008);
  EXPECT_EQ(second.close_reason(), "Too many calls from your address at once. Please hang up one first.");

  // The other node goes to a caller from elsewhere; then all are busy.
  Handshake elsewhere;
  elsewhere.source = "127.0.0.2";
  WebCaller third(port, elsewhere);
  ASSERT_TRUE(third.WaitForText(kMenuText)) << host.log();
  elsewhere.source = "127.0.0.3";
  WebCaller fourth(port, elsewhere);
  ASSERT_TRUE(fourth.WaitForClose(kStateTimeout));
  EXPECT_EQ(fourth.close_code(), 1013);
  EXPECT_EQ(fourth.close_reason(), "All nodes are busy. Please call again later.");
  EXPECT_NE(host.WaitForLog("web: refused 127.0.0.3: All nodes are busy.", kStateTimeout), "") << host.log();
  EXPECT_EQ(Started(host), 2u) << host.log();
}

TEST(WebCallers, ThePageAndItsFilesComeFromTheWebRoot) {
  DoorDirectory dir;
  const fs::path root = dir / "web";
  fs::create_directories(root);
  std::ofstream(root / "index.html") << "<!DOCTYPE html><title>KAVRO</title>";
  std::ofstream(root / "app.js") << "console.log(1);";
  // Lies beside the web root, so the climbing targets below point at a file that does exist.
  std::ofstream(dir / "secret.txt") << "not for callers";
  Host host(dir.path(), WebHost({"--web-root", root.string()}));
  const int port = WebPort(host);

  const HttpReply page = HttpGet(port, "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.headers.at("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.body, "<!DOCTYPE html><title>KAVRO</title>");
  const HttpReply script = HttpGet(port, "/app.js");
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.headers.at("content-type"), "text/javascript; charset=utf-8");
  for (const char* target : {"/../secret.txt", "/%2e%2e/secret.txt", "/nothing.js"}) {
    const HttpReply refused = HttpGet(port, target);
    // A path out of the root gets the same 404 as a missing file. The body is checked too, as a
    // right status could still come with the wrong contents.
    EXPECT_EQ(refused.status, 404) << target;
    EXPECT_EQ(refused.body.find("not for callers"), std::string::npos) << target;
  }
  EXPECT_EQ(HttpGet(port, "/ws").status, 400);  // a plain GET of the WebSocket
  // Neither page requests nor the failed upgrade may start a door.
  EXPECT_EQ(Started(host), 0u);
}

TEST(WebCallers, WithoutThePageSaysItIsMissing) {
  DoorDirectory dir;
  // The root exists but holds no index.html, so the host runs and the reply itself has to explain
  // the 404.
  fs::create_directories(dir / "empty");
  Host host(dir.path(), WebHost({"--web-root", (dir / "empty").string()}));
  const HttpReply page = HttpGet(WebPort(host), "/");
  EXPECT_EQ(page.status, 404);
  EXPECT_NE(page.body.find("The page is missing"), std::string::npos) << page.body;
}

// Each fault closes with its code, the door gets its hang-up, and the host
// serves the next browser.
TEST(WebCallers, BadFramesCloseWithTheirCode) {
  DoorDirectory dir;
  Host host(dir.path(), WebHost());
  const int port = WebPort(host);
  struct Case {
    const char* name;
    std::uint8_t opcode;
    std::string payload;
    bool masked;
    int code;
  };
  // clang-format off
  const Case cases[] = {
      {"not masked", kBinary, "P", false, 1002},
      {"over 64 kB", kBinary, std::string(64 * 1024 + 1, 'x'), true, 1009},
      {"text that is not UTF-8", kText, "\xC3\x28", true, 1007},
      {"unknown opcode", 3, "x", true, 1002},
  };
  // clang-format on
  std::size_t ended = 0;
  for (const Case& c : cases) {
    WebCaller browser(port);
    ASSERT_EQ(browser.reply().status, 101) << c.name;
    ASSERT_TRUE(browser.WaitForText(kMenuText)) << c.name;
    browser.SendFrame(c.opcode, c.payload, c.masked);
    ASSERT_TRUE(browser.WaitForClose(kStateTimeout)) << c.name;
    EXPECT_EQ(browser.close_code(), c.code) << c.name;
    ++ended;
    const auto deadline = SteadyClock::now() + kStateTimeout;
    while (host.ExitCodes().size() < ended && SteadyClock::now() < deadline) host.WaitForLog("\x01", 50ms);
    ASSERT_EQ(host.ExitCodes().size(), ended) << c.name << "\n" << host.log();
    EXPECT_EQ(host.ExitCodes().back().second, 0) << c.name;
  }
}

// The page sends a paste as one message: every key of it reaches the door,
// as fast as the door takes them, and the call goes on.
TEST(WebCallers, APasteIsKeys) {
  DoorDirectory dir;
  HostConfig config = WebHost();
  config.door = TestProgram("echo_door");
  Host host(dir.path(), config);
  WebCaller browser(WebPort(host));
  ASSERT_TRUE(browser.WaitForText("ECHO DOOR READY")) << host.log();
  browser.SendText(std::string(10000, 'a'));
  EXPECT_TRUE(browser.WaitUntil([&](const VtermScreen&) { return Occurrences(browser.received(), "<97>") >= 10000; },
                                kStateTimeout))
      << Occurrences(browser.received(), "<97>") << " keys came\n"
      << host.log();
  EXPECT_EQ(Occurrences(browser.received(), "<97>"), 10000u);
  browser.Send("Q");
  EXPECT_TRUE(browser.WaitForText("BYE"));
  ASSERT_TRUE(browser.WaitForClose(kStateTimeout));
  EXPECT_EQ(browser.close_code(), 1000);
}

TEST(WebCallers, PingsAreAnsweredAndAQuietBrowserIsPinged) {
  DoorDirectory dir;
  Host host(dir.path(), WebHost({"--ping-seconds", "1"}));
  const int port = WebPort(host);
  WebCaller answering(port);
  ASSERT_TRUE(answering.WaitForText(kMenuText));
  answering.SendFrame(kPing, "are you there");
  // The result is not looked at; the ASSERT below decides, and also guards front() on an empty
  // list.
  answering.WaitUntil([&](const VtermScreen&) { return !answering.pongs().empty(); }, kStateTimeout);
  ASSERT_FALSE(answering.pongs().empty());
  EXPECT_EQ(answering.pongs().front(), "are you there");

  // A browser that answers stays; one that stopped answering is let go.
  WebCaller silent(port);
  // Set before the first wait, so that no ping is answered while the menu is read.
  silent.AnswerPings(false);
  ASSERT_TRUE(silent.WaitForText(kMenuText));
  const auto start = SteadyClock::now();
  // With a ping each second, 3.5 seconds leave room for one to go unanswered and the call to be
  // dropped. Both callers are pumped in turn, because the answering one must keep reading to
  // reply.
  while (SteadyClock::now() - start < 3500ms && !silent.ended()) {
    answering.Pump(10ms);
    silent.Pump(10ms);
  }
  EXPECT_FALSE(answering.pings().empty());
  EXPECT_FALSE(answering.ended());
  EXPECT_FALSE(silent.pings().empty());
  EXPECT_TRUE(silent.ended()) << host.log();
  EXPECT_NE(host.WaitForLog("node 2: exited with code 0", kStateTimeout), "") << host.log();
  // With no time to wait, this looks at the log as it stands: node 1 must have outlived node 2.
  EXPECT_EQ(host.WaitForLog("node 1: exited", 0ms), "");
}

}  // namespace
}  // namespace kavro::test
