#pragma once
// A program run on a real pty that is its controlling terminal, the way a
// sysop starts the door from a shell: standard input and output are the pty
// slave, in the mode a new terminal has (echo, line editing, signal keys).
// The test holds the master (the terminal's screen and keyboard) and a handle
// of its own on the slave, to read the terminal mode from outside. Standard
// error is a pipe, so the test can see that nothing was written there, and
// descriptor 3 is a report pipe on which test programs say how far they are.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.h"

namespace kavro::test {

struct PtyLaunch {
  std::string program;
  std::vector<std::string> args;           // without argv[0]
  std::map<std::string, std::string> env;  // added to the environment
};

class PtyProgram {
 public:
  explicit PtyProgram(const PtyLaunch& launch);
  ~PtyProgram();  // kills the program if it still runs
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  pid_t pid() const { return child_.pid(); }
  // The slave's terminal mode as it is now (read through the test's own handle).
  termios SlaveMode() const;

  // Keys typed at the terminal.
  void Type(std::string_view bytes);

  // Waits until the program's reports contain `text`, collecting the pty's
  // output meanwhile (a program blocks once the pty is full). False on timeout.
  bool WaitForReport(std::string_view text, std::chrono::milliseconds timeout);
  const std::string& reports() const { return reports_; }

  // The pty output collected so far and whatever follows until the pty has
  // been quiet for `quiet`; taken.
  std::string TakeOutput(std::chrono::milliseconds quiet = std::chrono::milliseconds(100));
  // Everything the program wrote on standard error so far.
  std::string StandardError();

  void Signal(int sig);
  // The terminal goes away: the master is closed (and the test's slave handle).
  void HangUp();
  // Exit code once the program ends within timeout (the pty output is still
  // collected); -signal when a signal ended it; nullopt (program killed) if it
  // did not end.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);

 private:
  // One poll over the pty, the reports and standard error, for up to `wait`.
  // False when nothing arrived.
  bool Collect(std::chrono::milliseconds wait);

  Child child_;
  int master_ = -1;
  int slave_ = -1;
  int report_ = -1;
  int stderr_ = -1;
  std::string output_;
  std::string reports_;
  std::string stderr_text_;
};

}  // namespace kavro::test
