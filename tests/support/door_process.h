#pragma once
// A door program run as a child process, the way a BBS starts it: with an
// inherited socket, or joined to the caller through a pty or pipes.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.h"

namespace kavro::test {

enum class CallerLink {
  kNone,   // standard input /dev/null, standard output discarded
  kPipes,  // standard input and output are pipes held by the test
  kPty,    // standard input and output are a pty whose master the test holds
};

struct DoorLaunch {
  std::string program;
  std::vector<std::string> args;  // without argv[0]
  CallerLink link = CallerLink::kNone;
  std::vector<int> inherit;                // descriptors the child keeps (same numbers)
  std::map<std::string, std::string> env;  // added to the environment
  std::string cwd;                         // empty: the test's own
};

class DoorProcess {
 public:
  explicit DoorProcess(const DoorLaunch& launch);
  ~DoorProcess();  // kills the child if it still runs
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  pid_t pid() const { return child_.pid(); }
  // What the child writes on its standard output (pipe or pty master); -1 for kNone.
  int output_fd() const { return out_fd_; }
  void SendToStdin(std::string_view bytes);
  // Closes the test's end of the caller link: the caller hangs up.
  void HangUp();

  // Exit code once the child ends within timeout; nullopt (child killed) if
  // it did not, or -signal when a signal ended it.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);

 private:
  Child child_;
  int in_fd_ = -1;
  int out_fd_ = -1;
};

// Reads from fd until needle has arrived or timeout passes; returns all read.
std::string ReadUntil(int fd, std::string_view needle, std::chrono::milliseconds timeout);
// Reads from fd until it has been quiet for quiet, or timeout passes.
std::string ReadUntilQuiet(int fd, std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);

// A connected AF_UNIX stream pair, both ends inheritable (no close-on-exec).
struct SocketPair {
  SocketPair();
  ~SocketPair();
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;
  int door = -1;    // the end the door gets
  int caller = -1;  // the end the test plays the caller on
  void CloseDoorEnd();
  void CloseCallerEnd();
};

// The path of a program built from tests/programs (the definition is the
// test executable's, not the support library's, hence inline).
inline std::string TestProgram(const std::string& name) { return std::string(KAVRO_TEST_PROGRAM_DIR) + "/" + name; }

}  // namespace kavro::test
