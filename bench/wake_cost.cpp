// wake_cost: what one wake-up of a waiting node costs the door itself.
//
// The kit runs in this process as a remote run on a socketpair, waiting for
// a key in DoorReadKey, on a virtual clock: every wait the door makes ends at
// once as if its whole timeout had passed, so the loop runs wake-up after
// wake-up with the door's real work and its real system calls, but without
// the sleeping. Measured over many wake-ups: CPU time (user + system) and
// heap allocations per wake-up, and the time the door asked to sleep each
// time. The kernel's own cost of putting a process to sleep and waking it is
// not in it (the scale benchmark measures whole processes).
//
//   wake_cost [--wakeups N]
//
// Built from the same source against an older tree, it measures that door's
// wake-up the same way.

#include <fcntl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <span>
#include <string>

#include "door/input/keys.h"
#include "door/platform/clock.h"
#include "door/platform/console_renderer.h"
#include "door/platform/keyboard.h"
#include "door/run/door_records.h"
#include "door/transport/socket_transport.h"

namespace {

std::size_t allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using kavro::platform::Millis;

// The virtual clock, ending the door's key wait with a key after `wakeups`
// waits for input.
class WakeClock final : public kavro::platform::Clock {
 public:
  Millis Now() override { return inner_.Now(); }
  kavro::platform::LocalDate Today() override { return inner_.Today(); }
  void Sleep(Millis ms) override { inner_.Sleep(ms); }
  bool WaitReadable(std::span<const int> fds, Millis timeout_ms) override {
    ++waits;
    slept_ms += timeout_ms;
    if (waits == wakeups && write(caller, "k", 1) != 1) std::exit(1);
    return inner_.WaitReadable(fds, timeout_ms);
  }
  bool WaitWritable(int fd, Millis timeout_ms) override { return inner_.WaitWritable(fd, timeout_ms); }

  long waits = 0;
  long wakeups = 0;
  Millis slept_ms = 0;
  int caller = -1;

 private:
  kavro::platform::VirtualClock inner_{1'709'812'800'000};
};

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char* argv[]) {
  namespace door = kavro::door;
  long wakeups = 100'000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--wakeups") wakeups = std::max(100L, std::atol(argv[i + 1]));
  }
  WakeClock clock;
  kavro::platform::SetClock(&clock);
  kavro::platform::renderer::Disable();

  // A remote run at its key wait: no limit near, the sysop's keyboard quiet.
  int pair[2];
  int keys[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0 || pipe(keys) != 0) return 1;
  kavro::platform::keyboard::UseDescriptorForTests(keys[0]);
  door::DoorDropInfo.CommType = 2;
  door::DoorDropInfo.CommHandle = pair[0];
  door::DoorDropInfo.TimeLeft = 1'000'000'000;
  door::SocketAttach(pair[0]);
  fcntl(pair[1], F_SETFL, O_NONBLOCK);
  clock.caller = pair[1];
  door::DoorState.IdleCheck = false;
  door::DoorState.ChecksActive = true;
  door::DoorState.LastCheckTime = 0;
  door::DoorState.RunStart = door::DoorState.LastKeyTime = kavro::platform::NowMs();

  auto run = [&](long n) {
    clock.waits = 0;
    clock.slept_ms = 0;
    clock.wakeups = n;
    door::DoorReadKey();
    char drain[4096];
    while (read(pair[1], drain, sizeof drain) > 0) {
    }
  };
  run(1000);  // warm: the first tick, the status line's first draw
  const std::size_t allocations_before = allocations;
  const double cpu_before = CpuSeconds();
  run(wakeups);
  const double cpu = CpuSeconds() - cpu_before;
  const std::size_t allocated = allocations - allocations_before;
  std::printf("%ld wake-ups: %.2f us of CPU and %.2f allocations each; the door slept %.0f ms each\n", clock.waits,
              cpu * 1e6 / static_cast<double>(clock.waits),
              static_cast<double>(allocated) / static_cast<double>(clock.waits),
              static_cast<double>(clock.slept_ms) / static_cast<double>(clock.waits));
  return 0;
}
