// key_probe: reads the local keyboard (standard input) the way the door does
// and reports every key byte as its number, one a line, on descriptor 3.
// When the keyboard has gone it asks for keys a while longer, reports
// "gone N" with N the number of keys it was still given, and ends.
//
// SIGHUP is ignored so that a hang-up can only end it through the keyboard
// noticing that its terminal has gone.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "door/platform/clock.h"
#include "door/platform/keyboard.h"

namespace {

namespace platform = kavro::platform;

void Report(const std::string& text) {
  const std::string line = text + "\n";
  [[maybe_unused]] ssize_t n = write(3, line.data(), line.size());
}

}  // namespace

int main() {
  signal(SIGHUP, SIG_IGN);
  platform::keyboard::Open();
  Report("ready");
  while (!platform::keyboard::Gone()) {
    pollfd p{platform::keyboard::PollFd(), POLLIN, 0};
    int timeout = 1000;
    if (const auto deadline = platform::keyboard::PendingDeadline()) {
      timeout = static_cast<int>(std::max<platform::Millis>(0, *deadline - platform::NowMs()));
    }
    poll(&p, 1, timeout);
    while (platform::keyboard::KeyWaiting()) Report(std::to_string(platform::keyboard::ReadKey()));
  }
  int late_keys = 0;
  for (int i = 0; i < 100; ++i) {
    if (platform::keyboard::KeyWaiting()) {
      platform::keyboard::ReadKey();
      ++late_keys;
    }
  }
  Report("gone " + std::to_string(late_keys));
  return 0;
}
