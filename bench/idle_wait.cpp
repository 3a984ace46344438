// idle_wait: what a door costs while it waits for a caller's key.
//
// Starts the door in a remote run on a socketpair (one end inherited as
// -N1 -S<fd>), lets it settle at a key prompt, and measures over a window of
// waiting its CPU time per second and its voluntary context switches (wake-ups)
// per second. Beside it, in the same window, runs the classic 1 ms
// sleep-and-poll loop on a socket as the baseline. Whatever the door sends
// during the window is counted: a door that draws then was not waiting, and
// the run is reported as such. Then it sends keys and times each until the
// first byte of the screen change arrives.
//
//   idle_wait [--door PATH] [--runs N] [--seconds S] [--keys KEYS] [--settle MS]
//
// MS is how long the door must be quiet to count as waiting (default 1500:
// a door on a socket first asks the caller's terminal for its character set
// and waits a second for answers that nobody here gives; a shorter quiet is
// that question, and the title's animation would then fall in the window).
// PATH defaults to "kavro" next to this program. KEYS are sent one at a time
// for the latency samples (default "xxxxx", which echo_door answers; pass a key
// that redraws something when measuring the game).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/beside_self.h"
#include "bench/figures_node.h"
#include "bench/medians.h"
#include "bench/poll_baseline.h"
#include "bench/proc_readings.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Options {
  std::string door;
  int runs = 5;
  double seconds = 5.0;
  std::string keys = "xxxxx";
  int settle_ms = kavro::bench::kQuietBeforeMenuMs;
};

// Running totals since the process began, so only the difference between two samples means
// anything.
struct Sample {
  double cpu_ns = 0;   // time on CPU so far
  double wakeups = 0;  // voluntary context switches so far
};

struct RunResult {
  double door_cpu_ms_per_s = 0;
  double door_wakeups_per_s = 0;
  double base_cpu_ms_per_s = 0;
  double base_wakeups_per_s = 0;
  std::size_t window_bytes = 0;  // what the door sent while it should have waited
  std::vector<double> latencies_ms;
  int unanswered_keys = 0;
  // Exit code, 128 plus the signal number, or -1 when the door had to be killed after the
  // time-out.
  int door_exit = -1;
};

bool ParseOptions(int argc, char* argv[], Options& o) {
  o.door = kavro::bench::BesideSelf("kavro");
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--door" && (v = next()))
      o.door = v;
    else if (a == "--runs" && (v = next()))
      o.runs = std::max(1, std::atoi(v));
    else if (a == "--seconds" && (v = next()))
      o.seconds = std::max(0.5, std::atof(v));
    else if (a == "--keys" && (v = next()))
      o.keys = v;
    else if (a == "--settle" && (v = next()))
      o.settle_ms = std::max(50, std::atoi(v));
    else if (i == 1 && a.rfind("--", 0) != 0)
      o.door = a;
    else
      return false;
  }
  return true;
}

// Gives a sample only when both readings succeed, so OneRun has a single test for a process that
// cannot be measured.
std::optional<Sample> SampleProcess(pid_t pid) {
  const auto cpu = kavro::bench::CpuNs(pid);
  const auto wakeups = kavro::bench::VoluntarySwitches(pid);
  if (!cpu || !wakeups) return std::nullopt;
  return Sample{*cpu, *wakeups};
}

void QuietStandardDescriptors() {
  const int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, 0);
  dup2(null_fd, 1);
  dup2(null_fd, 2);
  // If a standard descriptor was closed beforehand, open may itself return 0, 1 or 2, and closing
  // that would undo the redirection.
  if (null_fd > 2) close(null_fd);
}

// Returns the child's pid, or -1 when fork fails; the child itself never returns. door_end must
// not be close-on-exec, since its number is passed on the command line: descriptor 5 becomes
// "-S5".
pid_t StartDoor(const std::string& path, int door_end, int other_end) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  close(other_end);
  QuietStandardDescriptors();
  const std::string socket_arg = "-S" + std::to_string(door_end);
  execl(path.c_str(), path.c_str(), "-N1", socket_arg.c_str(), static_cast<char*>(nullptr));
  // Reached only when execl fails; _exit skips the exit handlers copied from the parent.
  _exit(127);
}

// The baseline is a forked copy of this program with no exec, so close-on-exec flags do nothing
// here and the other end has to be closed by hand.
pid_t StartBaseline(int fd, int other_end) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  close(other_end);
  QuietStandardDescriptors();
  _exit(kavro::bench::RunPollBaseline(fd));
}

// Makes at most one read. Time-out, closed connection and error all give 0, so callers cannot tell
// them apart and treat each as no output.
std::size_t ReadAvailable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return 0;
  char buf[8192];
  const ssize_t n = read(fd, buf, sizeof buf);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Reads all the door sends until the deadline; the count, 0 for a door that
// only waited. Stops early when the door closes its end.
std::size_t BytesUntil(int fd, SteadyClock::time_point deadline) {
  std::size_t bytes = 0;
  for (auto now = SteadyClock::now(); now < deadline; now = SteadyClock::now()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[8192];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    bytes += static_cast<std::size_t>(n);
  }
  return bytes;
}

// The limit is checked only between reads, so a call can overrun it by up to quiet_ms: with 100
// and 5000, about 5.1 s at worst.
void DrainUntilQuiet(int fd, int quiet_ms, int limit_ms) {
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(limit_ms);
  while (SteadyClock::now() < deadline && ReadAvailable(fd, quiet_ms) > 0) {
  }
}

// Polls every 5 ms so that the wait can be bounded. A process ended by SIGTERM (15) gives 128 + 15
// = 143; one still running at the deadline is killed and collected, and gives -1.
int Reap(pid_t pid, int timeout_ms) {
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (SteadyClock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::optional<RunResult> OneRun(const Options& o) {
  int door_pair[2], base_pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, door_pair) != 0) return std::nullopt;
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, base_pair) != 0) return std::nullopt;
  fcntl(door_pair[1], F_SETFD, FD_CLOEXEC);
  const pid_t door = StartDoor(o.door, door_pair[0], door_pair[1]);
  close(door_pair[0]);
  const int caller = door_pair[1];

  // Let the door draw its first screen and reach its key wait.
  DrainUntilQuiet(caller, o.settle_ms, 30'000);
  const pid_t base = StartBaseline(base_pair[0], base_pair[1]);
  close(base_pair[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  RunResult r;
  const auto door_before = SampleProcess(door);
  const auto base_before = SampleProcess(base);
  const auto t0 = SteadyClock::now();
  r.window_bytes = BytesUntil(
      caller, t0 + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(o.seconds)));
  const auto door_after = SampleProcess(door);
  const auto base_after = SampleProcess(base);
  const double secs = std::chrono::duration<double>(SteadyClock::now() - t0).count();
  if (!door_before || !door_after || !base_before || !base_after) {
    std::fprintf(stderr, "idle_wait: the door or the baseline is not running (door %s)\n", o.door.c_str());
    kill(door, SIGKILL);
    kill(base, SIGKILL);
    Reap(door, 1000);
    Reap(base, 1000);
    close(caller);
    close(base_pair[1]);
    return std::nullopt;
  }
  r.door_cpu_ms_per_s = (door_after->cpu_ns - door_before->cpu_ns) / 1e6 / secs;
  r.door_wakeups_per_s = (door_after->wakeups - door_before->wakeups) / secs;
  r.base_cpu_ms_per_s = (base_after->cpu_ns - base_before->cpu_ns) / 1e6 / secs;
  r.base_wakeups_per_s = (base_after->wakeups - base_before->wakeups) / secs;
  kill(base, SIGKILL);
  Reap(base, 1000);
  close(base_pair[1]);

  for (char key : o.keys) {
    const auto sent = SteadyClock::now();
    if (write(caller, &key, 1) != 1) break;
    if (ReadAvailable(caller, 2000) == 0) {
      ++r.unanswered_keys;
      continue;
    }
    r.latencies_ms.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - sent).count());
    DrainUntilQuiet(caller, 100, 5000);
  }

  kill(door, SIGTERM);
  r.door_exit = Reap(door, 5000);
  close(caller);
  return r;
}

}  // namespace

int main(int argc, char* argv[]) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: idle_wait [--door PATH] [--runs N] [--seconds S] [--keys KEYS] "
                 "[--settle MS]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  std::printf("door: %s, %d runs of %.1f s waiting\n\n", o.door.c_str(), o.runs, o.seconds);
  std::printf("%4s  %14s %14s  %14s %14s  %11s  %12s  %4s\n", "run", "door CPU ms/s", "door wake/s", "base CPU ms/s",
              "base wake/s", "latency ms", "window bytes", "exit");
  std::vector<double> door_cpu, door_wake, base_cpu, base_wake, latencies;
  int unanswered = 0;
  int drawn_windows = 0;
  for (int i = 1; i <= o.runs; ++i) {
    const auto r = OneRun(o);
    if (!r) return 1;
    door_cpu.push_back(r->door_cpu_ms_per_s);
    door_wake.push_back(r->door_wakeups_per_s);
    base_cpu.push_back(r->base_cpu_ms_per_s);
    base_wake.push_back(r->base_wakeups_per_s);
    latencies.insert(latencies.end(), r->latencies_ms.begin(), r->latencies_ms.end());
    unanswered += r->unanswered_keys;
    if (r->window_bytes > 0) ++drawn_windows;
    std::printf("%4d  %14.4f %14.2f  %14.4f %14.2f  %11.3f  %12zu  %4d\n", i, r->door_cpu_ms_per_s,
                r->door_wakeups_per_s, r->base_cpu_ms_per_s, r->base_wakeups_per_s,
                kavro::bench::Median(r->latencies_ms), r->window_bytes, r->door_exit);
  }
  const double dc = kavro::bench::Median(door_cpu), dw = kavro::bench::Median(door_wake);
  const double bc = kavro::bench::Median(base_cpu), bw = kavro::bench::Median(base_wake);
  const double lat = kavro::bench::Median(latencies);
  std::printf("\nmedian  door: %.4f ms CPU/s, %.2f wake-ups/s;  baseline: %.4f ms CPU/s, %.2f wake-ups/s\n", dc, dw, bc,
              bw);
  std::printf("median key-to-output latency: %.3f ms over %zu keys (%d unanswered)\n", lat, latencies.size(),
              unanswered);
  const bool cpu_ok = bc > 0 && dc <= bc / 20;
  const bool wake_ok = dw <= 2.0;
  const bool lat_ok = !latencies.empty() && lat < 2.0;
  // A door that never woke in its windows used no CPU there: no ratio to give.
  const std::string ratio = dc > 0 ? std::to_string(static_cast<long>(bc / dc)) + "x less" : "none used";
  std::printf("targets: CPU <= 1/20 of baseline (%s): %s; <= 2 wake-ups/s: %s; latency < 2 ms: %s\n", ratio.c_str(),
              cpu_ok ? "met" : "MISSED", wake_ok ? "met" : "MISSED", lat_ok ? "met" : "MISSED");
  if (drawn_windows > 0) {
    std::printf("the door sent output in %d of %d windows: those were no idle waits (a longer --settle?)\n",
                drawn_windows, o.runs);
  }
  return cpu_ok && wake_ok && lat_ok && drawn_windows == 0 ? 0 : 1;
}
