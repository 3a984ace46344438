/*
 * Runs the checks in order and returns the first problem found: the door directory, the door's
 * file, the door's answer to --version, then the SCORES directory. The door is really run once, as
 * a child whose standard output comes back through a pipe under one deadline. Each step relies on
 * those before it, so the door is started only when its file looks runnable.
 */
#include "host/startup_checks.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "door/platform/file_io.h"
#include "door/platform/writable_directory.h"

namespace kavro::host {

namespace fs = std::filesystem;
using platform::FileDescriptor;

namespace {

// A door answers --version at once; one that takes longer is not one.
constexpr auto kVersionTime = std::chrono::seconds(5);

// door --version's first line, or nullopt and *why.
std::optional<std::string> AskVersion(const std::string& door, std::string* why) {
  int out[2];
  // Both ends close by themselves when the door is executed; the copy dup2 puts on descriptor 1
  // does not carry the flag and stays open.
  if (pipe2(out, O_CLOEXEC) != 0) {
    *why = std::string("cannot make a pipe: ") + std::strerror(errno);
    return std::nullopt;
  }
  FileDescriptor read_end(out[0]);
  FileDescriptor write_end(out[1]);
  const pid_t pid = fork();
  if (pid < 0) {
    *why = std::string("cannot fork: ") + std::strerror(errno);
    return std::nullopt;
  }
  if (pid == 0) {
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    dup2(devnull, 0);
    dup2(write_end.get(), 1);
    dup2(devnull, 2);
    execl(door.c_str(), door.c_str(), "--version", static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit leaves the parent's buffered output and exit handlers
    // alone, and the parent reports exit code 127.
    _exit(127);
  }
  // The parent's copy must go, or the read below would never see the end of the output and a good
  // door would run into the deadline.
  write_end.Close();
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + kVersionTime;
  bool timed_out = false;
  for (;;) {
    // Worked out anew each round, so output does not buy more time: after 2 seconds of it, poll
    // gets about 3000 ms.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{read_end.get(), POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[512];
    const ssize_t n = read(read_end.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Past the cap the output is still read but dropped, so a talkative door does not block on a
    // full pipe.
    if (answer.size() < 4096) answer.append(buffer, static_cast<std::size_t>(n));
  }
  // Killed before the wait, which would otherwise last as long as the door hangs.
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Tested before the status, which would show our own SIGKILL.
  if (timed_out) {
    *why = "did not answer --version within 5 seconds";
    return std::nullopt;
  }
  // "1.2\nmore" gives "1.2"; without a line end the whole answer is taken.
  const std::string line = answer.substr(0, answer.find('\n'));
  if (WIFSIGNALED(status)) {
    *why = "was killed by signal " + std::to_string(WTERMSIG(status)) + " when asked --version";
  } else if (WEXITSTATUS(status) != 0) {
    *why = "answered --version with exit code " + std::to_string(WEXITSTATUS(status));
  } else if (line.empty()) {
    *why = "answered --version with nothing";
  } else {
    return line;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> StartUpProblem(const Options& opt, std::string* door_version) {
  std::error_code ec;
  const std::string dir = opt.dir.string();
  if (!fs::is_directory(opt.dir, ec)) {
    const bool missing = !fs::exists(opt.dir, ec);
    return "the door directory " + dir + (missing ? " does not exist" : " is not a directory") +
           " (it is not made: --dir names the directory the door is installed in)";
  }
  // execl does not search PATH, so a bare name counts from the current directory.
  const std::string door = fs::absolute(opt.door, ec).string();
  struct stat info {};
  if (stat(door.c_str(), &info) != 0) return "the door " + door + " cannot be found: " + std::strerror(errno);
  // A directory can have its execute bit set too, hence the test for a regular file.
  if (!S_ISREG(info.st_mode) || access(door.c_str(), X_OK) != 0) {
    return "the door " + door + " is not a program this user may run";
  }
  std::string why;
  const auto version = AskVersion(door, &why);
  if (!version) return "the door " + door + " " + why + ": is it the door?";
  *door_version = *version;
  const std::string scores = (opt.dir / "SCORES").string();
  if (const int error = platform::DirectoryWriteError(scores); error != 0) {
    return scores + " cannot be written by this user (" + std::strerror(error) +
           "): the door keeps its scores there, and a game that ends would be lost";
  }
  return std::nullopt;
}

}  // namespace kavro::host
