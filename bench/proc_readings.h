#pragma once
// What /proc tells about a running process: CPU time, wake-ups (voluntary
// context switches) and memory. Every value is of the main thread or the
// whole process as /proc gives it; the door is single-threaded.

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

namespace kavro::bench {

// Nanoseconds on the CPU so far: schedstat where the kernel keeps it, else
// stat's utime + stime (clock ticks, far coarser).
inline std::optional<double> CpuNs(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  std::ifstream sched(base + "/schedstat");
  double runtime = 0;
  if (sched >> runtime) return runtime;
  std::ifstream stat(base + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close_paren = text.rfind(')');
  if (close_paren == std::string::npos || close_paren + 2 > text.size()) return std::nullopt;
  std::istringstream fields(text.substr(close_paren + 2));
  std::string f;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::atof(f.c_str());
    if (i == 15) stime = std::atof(f.c_str());
  }
  return (utime + stime) * 1e9 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A "Name:   value ..." field of /proc/PID/FILE, as a number (kB for sizes).
inline std::optional<double> ProcField(pid_t pid, const char* file, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  const std::size_t len = std::strlen(name);
  while (std::getline(in, line)) {
    if (line.compare(0, len, name) == 0 && line.size() > len && line[len] == ':') {
      return std::atof(line.c_str() + len + 1);
    }
  }
  return std::nullopt;
}

inline std::optional<double> VoluntarySwitches(pid_t pid) {
  return ProcField(pid, "status", "voluntary_ctxt_switches");
}

struct Memory {
  double rss_kb = 0;  // VmRSS: resident now, shared pages included
  double hwm_kb = 0;  // VmHWM: the most that was ever resident
  double pss_kb = 0;  // Pss: shared pages split among their users (0 if unknown)
};

inline std::optional<Memory> MemoryOf(pid_t pid) {
  const auto rss = ProcField(pid, "status", "VmRSS");
  const auto hwm = ProcField(pid, "status", "VmHWM");
  if (!rss || !hwm) return std::nullopt;
  return Memory{*rss, *hwm, ProcField(pid, "smaps_rollup", "Pss").value_or(0)};
}

}  // namespace kavro::bench
