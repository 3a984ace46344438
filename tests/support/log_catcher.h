#pragma once
// The door's system-log lines, caught by the test: a datagram socket that a
// child bind-mounts over /dev/log in a mount namespace of its own, so the
// machine's logger (if any) is left alone.

#include <filesystem>
#include <string>
#include <vector>

namespace kavro::test {

class LogCatcher {
 public:
  explicit LogCatcher(std::filesystem::path path);
  ~LogCatcher();
  LogCatcher(const LogCatcher&) = delete;
  LogCatcher& operator=(const LogCatcher&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Every message that has arrived, without its syslog header; anything that
  // is not a syslog message from the door fails the test.
  std::vector<std::string> Messages();

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// In a child, before exec: a mount namespace whose /dev is the machine's
// (bound entry by entry onto a tmpfs, ptys included) with the catcher as
// /dev/log. Without root, the namespace is made inside a user namespace of
// the child's own, its user and group the same. False where neither can be
// made (a machine that allows no user namespaces to other users).
bool UseCatcherAsDevLog(const LogCatcher& catcher);

// Why a test that needs the catcher skips where UseCatcherAsDevLog fails.
inline constexpr const char* kNoLogNamespace =
    "no mount namespace here (needs root, or user namespaces for other users): the system log is not checked";

}  // namespace kavro::test
