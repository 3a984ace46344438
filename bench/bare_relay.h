#pragma once
// The least a relay can do for a frame on this machine: woken by a door's
// write on a socket pair, one read of it and one send of it on a loopback
// TCP connection to a reader waiting in epoll, as the host's browser callers
// wait. No WebSocket, no event library, no queue: what is left of a relay's
// CPU a frame is the kernel's (the wake-ups, the loopback's both sides), and
// any relay pays it on top of its own work.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "door/platform/file_io.h"

namespace kavro::bench {

namespace bare_relay_detail {

inline double ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// An epoll set over fds, each registered with its index.
inline platform::FileDescriptor Watching(const std::vector<platform::FileDescriptor>& fds) {
  platform::FileDescriptor ep(epoll_create1(EPOLL_CLOEXEC));
  for (std::size_t i = 0; i < fds.size(); ++i) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = i;
    if (epoll_ctl(ep.get(), EPOLL_CTL_ADD, fds[i].get(), &e) != 0) throw std::runtime_error("epoll_ctl failed");
  }
  return ep;
}

}  // namespace bare_relay_detail

struct BareRelayReading {
  double cpu_us_per_frame = 0;
  double wakeups_per_frame = 0;  // the relaying thread's waits that slept
};

// The relaying thread's CPU and wake-ups per frame: frames of frame_bytes each,
// on callers connections in turn, burst at a time (callers who press
// together get their frames together), a burst every gap * burst.
inline BareRelayReading BareRelayPerFrame(int callers, int frames, std::size_t frame_bytes,
                                          std::chrono::microseconds gap, int burst) {
  using bare_relay_detail::ThreadCpuNs;
  using bare_relay_detail::Watching;
  using platform::FileDescriptor;
  const auto n = static_cast<std::size_t>(callers);
  std::vector<FileDescriptor> door_side, relay_in, relay_out, caller_side;
  for (std::size_t i = 0; i < n; ++i) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("socketpair failed");
    door_side.emplace_back(pair[0]);
    relay_in.emplace_back(pair[1]);
  }
  FileDescriptor listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  if (bind(listener.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listener.get(), callers) != 0 ||
      getsockname(listener.get(), reinterpret_cast<sockaddr*>(&at), &len) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  const int one = 1;
  for (std::size_t i = 0; i < n; ++i) {
    FileDescriptor c(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connect(c.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) throw std::runtime_error("connect failed");
    FileDescriptor r(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    // As the host sets its callers' connections, and browsers theirs.
    setsockopt(r.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(c.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    relay_out.push_back(std::move(r));
    caller_side.push_back(std::move(c));
  }
  const std::size_t total = static_cast<std::size_t>(frames) * frame_bytes;

  std::thread reader([&] {
    const FileDescriptor ep = Watching(caller_side);
    std::array<char, 65536> buf{};
    std::array<epoll_event, 64> ready{};
    for (std::size_t got = 0; got < total;) {
      const int k = epoll_wait(ep.get(), ready.data(), static_cast<int>(ready.size()), 5000);
      if (k <= 0) return;
      for (int i = 0; i < k; ++i) {
        const ssize_t r = read(caller_side[ready[static_cast<std::size_t>(i)].data.u64].get(), buf.data(), buf.size());
        if (r > 0) got += static_cast<std::size_t>(r);
      }
    }
  });
  double cpu_ns = 0;
  long wakeups = 0;
  std::thread relay([&] {
    const FileDescriptor ep = Watching(relay_in);
    std::array<char, 16384> buf{};
    std::array<epoll_event, 64> ready{};
    const double start = ThreadCpuNs();
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    for (int relayed = 0; relayed < frames;) {
      const int k = epoll_wait(ep.get(), ready.data(), static_cast<int>(ready.size()), 5000);
      if (k <= 0) break;
      for (int i = 0; i < k; ++i) {
        const std::size_t from = ready[static_cast<std::size_t>(i)].data.u64;
        const ssize_t r = read(relay_in[from].get(), buf.data(), buf.size());
        if (r <= 0) continue;
        platform::WriteAll(relay_out[from].get(), std::string_view(buf.data(), static_cast<std::size_t>(r)));
        relayed += static_cast<int>(static_cast<std::size_t>(r) / frame_bytes);
      }
    }
    cpu_ns = ThreadCpuNs() - start;
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    wakeups = after.ru_nvcsw - before.ru_nvcsw;
  });
  // The doors: each caller's frame in turn, a burst of them at a time.
  const std::string frame(frame_bytes, 'x');
  const auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; ++f) {
    if (f % burst == 0) std::this_thread::sleep_until(start + gap * f);
    platform::WriteAll(door_side[static_cast<std::size_t>(f) % n].get(), frame);
  }
  relay.join();
  reader.join();
  return {cpu_ns / 1000 / frames, static_cast<double>(wakeups) / frames};
}

}  // namespace kavro::bench
