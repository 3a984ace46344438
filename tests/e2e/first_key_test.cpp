// A key whose bytes come in pieces is answered as fast as a whole one. A
// telnet client or a relay that passes on each byte as it comes, with Nagle
// on (the default), sends "[D" only once its ESC is acknowledged; the door
// answers only the whole key, so an acknowledgement delayed by the door's
// side (40 ms at the least) held every such key that long. The door has the
// caller's TCP socket as a board hands it over (the host's door32 mode).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/door_host_harness.h"

namespace kavro::test {
namespace {

TEST(FirstKey, AnArrowKeyInThreeSendsIsAnsweredWithoutWaitingForADelayedAcknowledgement) {
  DoorDirectory dir;
  HostConfig config;
  config.extra_args = {"--utf8"};  // no question: the game is what is timed
  Host host(dir.path(), config);
  TcpCaller caller(host.port());
  ASSERT_TRUE(caller.WaitForText(kMenuText));
  caller.WaitQuiet(300ms);
  caller.Send("P");
  ASSERT_TRUE(caller.WaitFor([](const VtermScreen& s) { return ShownMoves(s) == 0; }, "a new game"));
  caller.WaitQuiet(300ms);

  const std::string_view arrows[] = {kLeft, kUp, kRight, kDown};
  std::vector<double> answered_ms;
  for (int key = 0; key < 16 && answered_ms.size() < 5; ++key) {
    const std::size_t before = caller.received().size();
    const auto sent = SteadyClock::now();
    for (const char byte : arrows[key % 4]) caller.Send(std::string(1, byte));
    // A key that moves nothing is answered by nothing.
    if (caller.WaitUntil([&](const VtermScreen&) { return caller.received().size() > before; }, 1000ms)) {
      answered_ms.push_back(std::chrono::duration<double, std::milli>(caller.last_arrival() - sent).count());
    }
    caller.WaitQuiet(300ms);  // the new tile grown in
  }
  ASSERT_GE(answered_ms.size(), 3u) << "too few keys moved the tiles";
  std::sort(answered_ms.begin(), answered_ms.end());
  // A delayed acknowledgement is 40 ms at the least; an answer without one,
  // a fraction of a millisecond (20 ms leaves room for a loaded machine).
  EXPECT_LT(answered_ms[answered_ms.size() / 2], 20.0) << testing::PrintToString(answered_ms);
}

}  // namespace
}  // namespace kavro::test
