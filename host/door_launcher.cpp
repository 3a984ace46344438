#include "host/door_launcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace kavro::host {

namespace {

using platform::FileDescriptor;

// A pty in raw mode: the door, not a line discipline, sees every byte, and
// nothing is echoed or translated before the door has set its own modes.
bool OpenRawPty(FileDescriptor& master, FileDescriptor& slave) {
  int m = -1;
  int s = -1;
  termios raw{};
  cfmakeraw(&raw);
  winsize ws{25, 80, 0, 0};
  if (openpty(&m, &s, nullptr, &raw, &ws) != 0) return false;
  fcntl(m, F_SETFD, FD_CLOEXEC);
  fcntl(s, F_SETFD, FD_CLOEXEC);
  master = FileDescriptor(m);
  slave = FileDescriptor(s);
  return true;
}

[[noreturn]] void ExecDoor(const Options& opt, const std::string& program, std::vector<std::string> args) {
  std::vector<char*> argv;
  std::string argv0 = program;
  argv.push_back(argv0.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (chdir(opt.dir.c_str()) != 0) _exit(127);
  execv(program.c_str(), argv.data());
  _exit(127);
}

}  // namespace

void KeepInheritedDescriptorsFromDoors() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  const int own = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (fd > 2 && fd != own) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  }
  closedir(dir);
}

std::optional<LaunchedDoor> LaunchDoor(const Options& opt, Mode mode, int socket_fd, std::vector<std::string> args) {
  const int caller_fd = socket_fd;
  LaunchedDoor door;
  const std::string program = std::filesystem::absolute(opt.door).string();
  int err_pipe[2];
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return std::nullopt;
  door.door_err = FileDescriptor(err_pipe[0]);
  FileDescriptor err_write(err_pipe[1]);

  FileDescriptor child_in, child_out;
  if (Joined(mode)) {
    if (OnPty(mode)) {
      FileDescriptor master;
      if (!OpenRawPty(master, child_in)) return std::nullopt;
      child_out = FileDescriptor(fcntl(child_in.get(), F_DUPFD_CLOEXEC, 0));
      door.door_in = FileDescriptor(fcntl(master.get(), F_DUPFD_CLOEXEC, 0));
      door.door_out = std::move(master);
    } else {
      int to_door[2], from_door[2];
      if (pipe2(to_door, O_CLOEXEC) != 0) return std::nullopt;
      child_in = FileDescriptor(to_door[0]);
      door.door_in = FileDescriptor(to_door[1]);
      if (pipe2(from_door, O_CLOEXEC) != 0) return std::nullopt;
      door.door_out = FileDescriptor(from_door[0]);
      child_out = FileDescriptor(from_door[1]);
    }
  } else if (opt.console_unread) {
    if (!OpenRawPty(door.unread_console, child_out)) return std::nullopt;
  } else if (opt.console_log) {
    if (!OpenRawPty(door.console, child_out)) return std::nullopt;
  }

  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (Joined(mode)) {
      if (OnPty(mode)) {
        // The door leads its own session on the pty, so that closing the
        // master hangs it up as a modem line would.
        setsid();
        ioctl(child_in.get(), TIOCSCTTY, 0);
      }
      dup2(child_in.get(), 0);
      dup2(child_out.get(), 1);
    } else if (OnStdin(mode)) {
      dup2(caller_fd, 0);  // dup2 leaves close-on-exec off
      dup2(child_out.is_open() ? child_out.get() : devnull, 1);
    } else {
      dup2(devnull, 0);
      dup2(child_out.is_open() ? child_out.get() : devnull, 1);
      // The socket is inherited under its own number, as a BBS hands it over.
      fcntl(caller_fd, F_SETFD, 0);
    }
    dup2(err_write.get(), 2);
    ExecDoor(opt, program, std::move(args));
  }
  door.pid = pid;
  return door;
}

}  // namespace kavro::host
