// The web listener under pressure: an address that sends its requests a
// byte at a time shuts nobody else out and is answered, never reset; a
// thousand browsers that connect at once from one address are all served.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/door_host_harness.h"
#include "tests/support/web_caller.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;

// What has come on a non-blocking connection so far; "reset" when it was
// reset, "closed" appended at its end.
struct Connection {
  int fd = -1;
  std::string got;
  bool closed = false;
  bool reset = false;
};

void Take(Connection& c) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      c.got.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) c.closed = true;
    if (n < 0 && errno == ECONNRESET) c.reset = c.closed = true;
    return;
  }
}

TEST(WebPressure, SlowRequestsFromOneAddressShutNobodyElseOut) {
  DoorDirectory dir;
  HostConfig config = WithFastDoor({});
  config.callers = 0;
  config.extra_args = {"--web", "0"};
  Host host(dir.path(), config);
  const int port = WebPort(host);

  // 1100 requests from 127.0.0.1 that never end their headers: 16 are read,
  // 1024 wait for a place, the rest are turned away at once.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_max < 1400) GTEST_SKIP() << "too few descriptors allowed: " << files.rlim_max;
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  std::vector<Connection> slow(1100);
  for (Connection& c : slow) {
    c.fd = ConnectWeb(port);
    WriteAll(c.fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
  }
  // As a client does, each stops sending once it has an answer.
  const auto dribble = [&] {
    for (Connection& c : slow) {
      if (!c.closed && c.got.empty()) send(c.fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      Take(c);
    }
  };
  dribble();

  // Another address is served at once, the page and a call.
  const auto asked = SteadyClock::now();
  const HttpReply page = HttpGet(port, "/", {}, "127.0.0.2");
  EXPECT_NE(page.status, 0);
  EXPECT_NE(page.status, 503);
  Handshake elsewhere;
  elsewhere.source = "127.0.0.2";
  WebCaller browser(port, elsewhere);
  EXPECT_EQ(browser.reply().status, 101);
  EXPECT_TRUE(browser.WaitForText(kMenuText, 5s)) << host.log();
  EXPECT_LT(SteadyClock::now() - asked, 3s);

  // Those past the waiting ones were answered 503 at once.
  dribble();
  std::this_thread::sleep_for(300ms);
  dribble();
  const auto answered = [&](std::string_view status) {
    int count = 0;
    for (const Connection& c : slow) count += c.got.rfind(status, 0) == 0 ? 1 : 0;
    return count;
  };
  EXPECT_EQ(answered("HTTP/1.1 503 "), 1100 - 16 - 1024);
  EXPECT_NE(host.WaitForLog("web: 503 for 127.0.0.1: 16 requests from that address are unfinished and 1024 wait",
                            kStateTimeout),
            "");

  // At the header deadline the 16 are let go with 408, however they dribble,
  // and those still waiting for a place with 503; every one is closed, none
  // reset.
  const auto deadline = SteadyClock::now() + 20s;
  int open = 0;
  do {
    std::this_thread::sleep_for(200ms);
    host.DrainLog();
    dribble();
    open = 0;
    for (const Connection& c : slow) open += c.closed ? 0 : 1;
  } while (open > 0 && SteadyClock::now() < deadline);
  EXPECT_EQ(open, 0);
  EXPECT_GE(SteadyClock::now() - asked, 8s);
  EXPECT_LT(SteadyClock::now() - asked, 14s);
  int reset = 0;
  for (const Connection& c : slow) reset += c.reset ? 1 : 0;
  EXPECT_EQ(reset, 0);
  // A waiting one given a place just before the deadline is a 408 too.
  EXPECT_GE(answered("HTTP/1.1 408 "), 16);
  EXPECT_EQ(answered("HTTP/1.1 408 ") + answered("HTTP/1.1 503 "), 1100);
  for (Connection& c : slow) CloseIfOpen(c.fd);
}

// A door that says hello and waits for its caller to hang up.
std::string HelloDoor(const DoorDirectory& dir) {
  const fs::path path = dir / "hello.sh";
  std::ofstream(path) << "#!/bin/sh\n[ \"$1\" = --version ] && { echo hello 1; exit 0; }\nprintf 'hello\\r\\n'\n"
                         "exec cat >/dev/null\n";
  fs::permissions(path, fs::perms::owner_all);
  return path.string();
}

// 1,024 browsers open their calls at once, all from one address (a board's
// proxy, a benchmark): those past the address's places wait their turn.
TEST(WebPressure, AThousandBrowsersAtOnceAreAllServed) {
  constexpr int kBrowsers = 1024;
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_max < kBrowsers + 256) GTEST_SKIP() << "too few descriptors allowed: " << files.rlim_max;
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

  DoorDirectory dir;
  HostConfig config;
  config.door = HelloDoor(dir);
  config.mode = "stdio-pipe";
  config.callers = 0;
  config.nodes = kBrowsers;
  config.per_ip = 0;
  config.extra_args = {"--web", "0"};
  Host host(dir.path(), config);
  const int port = WebPort(host);

  std::vector<Connection> browsers(kBrowsers);
  for (Connection& c : browsers) c.fd = ConnectWeb(port);
  const std::string handshake =
      "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " +
      std::string(kSampleKey) + "\r\n\r\n";
  for (Connection& c : browsers) WriteAll(c.fd, handshake);

  const auto served = [](const Connection& c) {
    return c.got.rfind("HTTP/1.1 101 ", 0) == 0 && c.got.find("hello") != std::string::npos;
  };
  const auto deadline = SteadyClock::now() + 90s;
  int count = 0;
  while (count < kBrowsers && SteadyClock::now() < deadline) {
    std::vector<pollfd> fds;
    for (const Connection& c : browsers) fds.push_back({c.fd, POLLIN, 0});
    poll(fds.data(), fds.size(), 100);
    host.DrainLog();
    count = 0;
    for (Connection& c : browsers) {
      if (!c.closed) Take(c);
      count += served(c) ? 1 : 0;
    }
  }
  EXPECT_EQ(count, kBrowsers) << host.log().substr(0, 4000);
  int cut = 0;
  for (const Connection& c : browsers) cut += c.closed ? 1 : 0;
  EXPECT_EQ(cut, 0);
  while (Occurrences(host.log(), " started pid ") < static_cast<std::size_t>(kBrowsers) &&
         SteadyClock::now() < deadline) {
    host.WaitForLog("\x01", 50ms);
  }
  EXPECT_EQ(Occurrences(host.log(), " started pid "), static_cast<std::size_t>(kBrowsers));
  for (Connection& c : browsers) CloseIfOpen(c.fd);
}

}  // namespace
}  // namespace kavro::test
