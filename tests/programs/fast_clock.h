#pragma once
// A clock that runs KAVRO_CLOCK_SCALE times faster than the real one
// (default 60): a minute of the caller's time passes in a second, and every
// pause of the game and the kit shrinks alike.

#include <cstdlib>
#include <span>

#include "door/platform/clock.h"

namespace kavro::test {

class FastClock final : public kavro::platform::Clock {
 public:
  FastClock() {
    const char* text = std::getenv("KAVRO_CLOCK_SCALE");
    const long scale = text ? std::strtol(text, nullptr, 10) : 60;
    scale_ = scale >= 1 ? scale : 1;
  }
  platform::Millis Now() override { return start_ + (real_.Now() - start_) * scale_; }
  kavro::platform::LocalDate Today() override { return real_.Today(); }
  void Sleep(platform::Millis ms) override { real_.Sleep(Shrunk(ms)); }
  bool WaitReadable(std::span<const int> fds, platform::Millis timeout_ms) override {
    return real_.WaitReadable(fds, Shrunk(timeout_ms));
  }
  bool WaitWritable(int fd, platform::Millis timeout_ms) override { return real_.WaitWritable(fd, Shrunk(timeout_ms)); }

 private:
  // Rounded up, so that a short wait never becomes a busy poll.
  platform::Millis Shrunk(platform::Millis ms) const { return ms <= 0 ? 0 : (ms + scale_ - 1) / scale_; }

  kavro::platform::SystemClock real_;
  platform::Millis start_ = real_.Now();
  platform::Millis scale_ = 60;
};

}  // namespace kavro::test
