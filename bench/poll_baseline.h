#pragma once
// The loop a door waiting for a key used to run: look at the socket, sleep a
// millisecond, again. Both benchmarks measure against it in the same run.

#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace kavro::bench {

// Runs until the peer closes fd; returns 0 then.
inline int RunPollBaseline(int fd) {
  char buf[256];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && read(fd, buf, sizeof buf) <= 0) return 0;
    const timespec one_ms{0, 1'000'000};
    nanosleep(&one_ms, nullptr);
  }
}

}  // namespace kavro::bench
