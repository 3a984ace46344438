#include "door/platform/clock.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <utility>
#include <vector>

#include "door/platform/signals.h"

namespace kavro::platform {
namespace {

SystemClock system_clock;
Clock* current_clock = &system_clock;

// The descriptors of one wait, on the stack for the few the kit waits on,
// so that a wait allocates nothing.
class PollSet {
 public:
  PollSet(std::span<const int> fds, bool with_termination) {
    if (fds.size() + 1 > small_.size()) large_.resize(fds.size() + 1);
    pollfd* set = data();
    for (int fd : fds) {
      if (fd >= 0) set[size_++] = {fd, POLLIN, 0};
    }
    watched_ = size_;
    if (with_termination && TerminationFd() >= 0) set[size_++] = {TerminationFd(), POLLIN, 0};
  }
  pollfd* data() { return large_.empty() ? small_.data() : large_.data(); }
  nfds_t size() const { return static_cast<nfds_t>(size_); }
  bool empty() const { return size_ == 0; }
  // One of the descriptors asked for (not the termination pipe) is ready.
  bool AnyReady() {
    const pollfd* set = data();
    for (std::size_t i = 0; i < watched_; ++i) {
      if (set[i].revents != 0) return true;
    }
    return false;
  }

 private:
  std::array<pollfd, 4> small_{};
  std::vector<pollfd> large_;
  std::size_t size_ = 0;
  std::size_t watched_ = 0;
};

}  // namespace

namespace {

// Where the door's milliseconds start on the monotonic clock's scale: far
// enough back that 0 ("long ago") is long ago even just after boot.
constexpr Millis kMonotonicOrigin = 1'000'000'000'000;

Millis MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Millis>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// The moment `timeout_ms` from now, saturated rather than wrapped.
Millis DeadlineAfter(Millis now, Millis timeout_ms) {
  const Millis timeout = std::max<Millis>(0, timeout_ms);
  return timeout > std::numeric_limits<Millis>::max() - now ? std::numeric_limits<Millis>::max() : now + timeout;
}

// poll(2) takes an int: a longer wait is several polls, never a narrowed
// (and perhaps negative, that is endless) one.
int PollTimeout(Millis now, Millis deadline) {
  return static_cast<int>(std::clamp<Millis>(deadline - now, 0, std::numeric_limits<int>::max()));
}

// Polls until something in `set` is ready or `deadline` passes, whatever
// signals interrupt it; a termination signal ends the process.
int PollUntil(pollfd* set, nfds_t count, Millis deadline) {
  for (;;) {
    const Millis now = MonotonicMs();
    const int n = poll(set, count, PollTimeout(now, deadline));
    ExitIfTerminationRequested();
    if (n > 0) return n;
    if (n < 0 && errno != EINTR) return n;
    if (MonotonicMs() >= deadline) return 0;
  }
}

}  // namespace

// Monotonic: the limits and waits measure spans, which a sysop or NTP setting
// the date must not stretch or cut; only Today() follows the wall clock.
Millis SystemClock::Now() { return kMonotonicOrigin + MonotonicMs(); }

LocalDate SystemClock::Today() {
  time_t t = time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void SystemClock::Sleep(Millis ms) { WaitReadable({}, ms); }

bool SystemClock::WaitReadable(std::span<const int> fds, Millis timeout_ms) {
  PollSet set(fds, true);
  const int n = PollUntil(set.data(), set.size(), DeadlineAfter(MonotonicMs(), timeout_ms));
  return n > 0 && set.AnyReady();
}

bool SystemClock::WaitWritable(int fd, Millis timeout_ms) {
  if (fd < 0) return false;
  pollfd set[2] = {{fd, POLLOUT, 0}, {TerminationFd(), POLLIN, 0}};
  const nfds_t count = TerminationFd() >= 0 ? 2 : 1;
  const int n = PollUntil(set, count, DeadlineAfter(MonotonicMs(), timeout_ms));
  return n > 0 && set[0].revents != 0;
}

bool VirtualClock::WaitWritable(int fd, Millis timeout_ms) {
  if (fd < 0) return false;
  pollfd p{fd, POLLOUT, 0};
  if (poll(&p, 1, 0) > 0 && p.revents != 0) return true;
  Sleep(timeout_ms);
  return false;
}

bool VirtualClock::WaitReadable(std::span<const int> fds, Millis timeout_ms) {
  PollSet set(fds, false);
  if (!set.empty() && poll(set.data(), set.size(), 0) > 0) return true;
  Sleep(timeout_ms);
  return false;
}

Clock& CurrentClock() { return *current_clock; }

namespace {
std::function<void()>& BeforeWaitHook() {
  static std::function<void()> hook;
  return hook;
}
}  // namespace

void SetBeforeWait(std::function<void()> hook) { BeforeWaitHook() = std::move(hook); }

void RunBeforeWait() {
  if (const auto& hook = BeforeWaitHook()) hook();
}

void SetClock(Clock* clock) { current_clock = clock ? clock : &system_clock; }

}  // namespace kavro::platform
