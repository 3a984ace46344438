#include "door/platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <initializer_list>

namespace kavro::platform {
namespace {

volatile std::sig_atomic_t termination_requested = 0;
bool exiting = false;  // exit handlers may wait again: end only once
int wake_pipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int) {
  // The interrupted code may be about to read errno; a full pipe's EAGAIN
  // must not reach it.
  const int saved_errno = errno;
  termination_requested = 1;
  if (wake_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(wake_pipe[1], &byte, 1);
  }
  errno = saved_errno;
}

}  // namespace

void InstallSignalHandlers() {
  if (wake_pipe[0] >= 0) return;
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  // No SA_RESTART: a blocked send or poll returns EINTR and the caller
  // reaches ExitIfTerminationRequested.
  struct sigaction end {};
  end.sa_handler = OnTerminationSignal;
  sigemptyset(&end.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &end, nullptr);
}

int TerminationFd() { return wake_pipe[0]; }

bool TerminationRequested() { return termination_requested != 0; }

void ExitIfTerminationRequested() {
  if (termination_requested && !exiting) {
    exiting = true;
    std::exit(0);
  }
}

void NoteProcessEnding() { exiting = true; }

}  // namespace kavro::platform
