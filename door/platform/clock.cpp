#include "door/platform/clock.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <vector>

#include "door/platform/signals.h"

namespace kavro::platform {
namespace {

SystemClock system_clock;
Clock* current_clock = &system_clock;

std::vector<pollfd> PollSet(std::span<const int> fds, bool with_termination) {
  std::vector<pollfd> set;
  set.reserve(fds.size() + 1);
  for (int fd : fds) {
    if (fd >= 0) set.push_back({fd, POLLIN, 0});
  }
  if (with_termination && TerminationFd() >= 0) set.push_back({TerminationFd(), POLLIN, 0});
  return set;
}

bool AnyReady(const std::vector<pollfd>& set, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (set[i].revents != 0) return true;
  }
  return false;
}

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
  std::vector<pollfd> set = PollSet(fds, true);
  const std::size_t watched = set.size() - (TerminationFd() >= 0 ? 1 : 0);
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  Millis remaining = timeout_ms < 0 ? 0 : timeout_ms;
  for (;;) {
    int n = poll(set.data(), set.size(), static_cast<int>(remaining));
    ExitIfTerminationRequested();
    if (n > 0) return AnyReady(set, watched);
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
  std::vector<pollfd> set = PollSet(fds, false);
  if (!set.empty() && poll(set.data(), set.size(), 0) > 0) return true;
  Sleep(timeout_ms);
  return false;
}

Clock& CurrentClock() { return *current_clock; }

void SetClock(Clock* clock) { current_clock = clock ? clock : &system_clock; }

}  // namespace kavro::platform
