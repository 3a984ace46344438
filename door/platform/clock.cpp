#include "door/platform/clock.h"

#include <poll.h>
#include <time.h>

#include <array>
#include <cerrno>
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

Millis SystemClock::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<Millis>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

LocalDate SystemClock::Today() {
  time_t t = time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void SystemClock::Sleep(Millis ms) {
  WaitReadable({}, ms);
}

bool SystemClock::WaitReadable(std::span<const int> fds, Millis timeout_ms) {
  PollSet set(fds, true);
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  Millis remaining = timeout_ms < 0 ? 0 : timeout_ms;
  for (;;) {
    int n = poll(set.data(), set.size(), static_cast<int>(remaining));
    ExitIfTerminationRequested();
    if (n > 0) return set.AnyReady();
    if (n == 0) return false;
    if (errno != EINTR) return false;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    Millis spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000;
    if (spent >= timeout_ms) return false;
    remaining = timeout_ms - spent;
  }
}

bool SystemClock::WaitWritable(int fd, Millis timeout_ms) {
  if (fd < 0) return false;
  pollfd set[2] = {{fd, POLLOUT, 0}, {TerminationFd(), POLLIN, 0}};
  const nfds_t count = TerminationFd() >= 0 ? 2 : 1;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  Millis remaining = timeout_ms < 0 ? 0 : timeout_ms;
  for (;;) {
    const int n = poll(set, count, static_cast<int>(remaining));
    ExitIfTerminationRequested();
    if (n > 0) return set[0].revents != 0;
    if (n == 0 || errno != EINTR) return false;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const Millis spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000;
    if (spent >= timeout_ms) return false;
    remaining = timeout_ms - spent;
  }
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

void SetClock(Clock* clock) { current_clock = clock ? clock : &system_clock; }

}  // namespace kavro::platform
