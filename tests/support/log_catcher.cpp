/*
 * Receives syslog datagrams on a Unix socket bound to a path, and can put that socket in place of
 * /dev/log for one process. The catcher has to exist first, since UseCatcherAsDevLog mounts its
 * path; Messages then returns what was logged.
 */
#include "tests/support/log_catcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <system_error>
#include <utility>

namespace kavro::test {

namespace fs = std::filesystem;

LogCatcher::LogCatcher(fs::path path) : path_(std::move(path)) {
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure is zeroed and its last byte is left out of the copy, so the path always ends in
  // a null; a longer path is cut.
  std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << "bind " << path_;
}

LogCatcher::~LogCatcher() { close(fd_); }

std::vector<std::string> LogCatcher::Messages() {
  std::vector<std::string> lines;
  char buffer[2048];
  // Each recv takes one whole datagram, hence one message, and MSG_DONTWAIT ends the loop when
  // none is queued.
  for (ssize_t n; (n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
    const std::string message(buffer, static_cast<std::size_t>(n));
    const std::size_t body = message.find("]: ");
    if (!message.starts_with("<") || body == std::string::npos) {
      ADD_FAILURE() << "not a syslog message: " << message;
      continue;
    }
    EXPECT_NE(message.find("kavro["), std::string::npos) << message;
    // "<14>kavro[7]: ready" becomes "ready": the 3 skips "]: ".
    lines.push_back(message.substr(body + 3));
  }
  return lines;
}

bool UseCatcherAsDevLog(const LogCatcher& catcher) {
  const fs::path old_dev = catcher.path().parent_path() / "machine-dev";
  std::error_code error;
  fs::create_directory(old_dev, error);
  // Private propagation keeps the mounts below from reaching the machine's own namespace. The old
  // /dev must be bound aside before the tmpfs hides it.
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("/dev", old_dev.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
      mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0) {
    return false;
  }
  for (const auto& entry : fs::directory_iterator(old_dev, error)) {
    const fs::path to = fs::path("/dev") / entry.path().filename();
    // A bound ptmx finds no pts beside it; the devpts instance's own does.
    if (entry.path().filename() == "ptmx") {
      fs::create_symlink("pts/ptmx", to, error);
      continue;
    }
    if (entry.is_symlink()) {
      fs::create_symlink(fs::read_symlink(entry.path()), to, error);
      continue;
    }
    // A bind mount needs an existing target of the same kind, a directory for a directory and a
    // file for anything else.
    if (entry.is_directory()) {
      mkdir(to.c_str(), 0755);
    } else {
      close(open(to.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666));
    }
    // A single entry that fails to mount is passed over; the result depends on the /dev/log mount
    // below.
    mount(entry.path().c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr);
  }
  close(open("/dev/log", O_CREAT | O_WRONLY | O_CLOEXEC, 0666));
  return mount(catcher.path().c_str(), "/dev/log", nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace kavro::test
