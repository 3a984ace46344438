// KAVRO itself with a clock that runs KAVRO_CLOCK_SCALE times faster
// (default 60): a minute of the caller's time passes in a second, and every
// pause of the game and the kit shrinks alike. Tests start it through the
// door host wherever real minutes or animations would make them slow.

#include <cstdlib>
#include <span>

#include "door/platform/clock.h"
#include "game/program_entry.h"

namespace {

using kavro::platform::Millis;

class FastClock final : public kavro::platform::Clock {
 public:
  FastClock() {
    const char* text = std::getenv("KAVRO_CLOCK_SCALE");
    const long scale = text ? std::strtol(text, nullptr, 10) : 60;
    scale_ = scale >= 1 ? scale : 1;
  }
  Millis Now() override { return start_ + (real_.Now() - start_) * scale_; }
  kavro::platform::LocalDate Today() override { return real_.Today(); }
  void Sleep(Millis ms) override { real_.Sleep(Shrunk(ms)); }
  bool WaitReadable(std::span<const int> fds, Millis timeout_ms) override {
    return real_.WaitReadable(fds, Shrunk(timeout_ms));
  }
  bool WaitWritable(int fd, Millis timeout_ms) override { return real_.WaitWritable(fd, Shrunk(timeout_ms)); }

 private:
  // Rounded up, so that a short wait never becomes a busy poll.
  Millis Shrunk(Millis ms) const { return ms <= 0 ? 0 : (ms + scale_ - 1) / scale_; }

  kavro::platform::SystemClock real_;
  Millis start_ = real_.Now();
  Millis scale_ = 60;
};

// Outlives every exit handler the door registers, which may still wait.
FastClock fast_clock;

}  // namespace

int main(int argc, char* argv[]) {
  kavro::platform::SetClock(&fast_clock);
  return kavro::game::RunProgram(argc, argv);
}
