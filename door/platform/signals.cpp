#include "door/platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "door/platform/terminal_mode.h"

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

// A signal whose default ends the process: the sysop's terminal first, then
// the default, so the process still ends as that signal says (a core for
// SIGQUIT), and whoever started it sees which.
extern "C" void OnEndingSignal(int sig) {
  PutTerminalsBackForSignal();
  signal(sig, SIG_DFL);
  raise(sig);  // delivered as the handler returns, the signal being blocked in it
}

// A stop (SIGTSTP and the background reads and writes): the terminal back
// for the shell, the stop itself, and raw mode again once continued.
extern "C" void OnStopSignal(int sig) {
  const int saved_errno = errno;
  PutTerminalsBackForSignal();
  signal(sig, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, sig);
  raise(sig);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);  // stops here until SIGCONT
  struct sigaction again {};
  again.sa_handler = OnStopSignal;
  again.sa_flags = SA_RESTART;
  sigemptyset(&again.sa_mask);
  sigaction(sig, &again, nullptr);
  RawModesAgainAfterStop();
  errno = saved_errno;
}

// Continued after a stop that could not be caught (SIGSTOP).
extern "C" void OnContinue(int) {
  const int saved_errno = errno;
  RawModesAgainAfterStop();
  errno = saved_errno;
}

// Installs handler for sig unless whoever started us had it ignored. A stop
// and its continue must not cut a read or write short: they restart.
void HandleUnlessIgnored(int sig, void (*handler)(int)) {
  struct sigaction found {};
  if (sigaction(sig, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) return;
  struct sigaction act {};
  act.sa_handler = handler;
  act.sa_flags = SA_RESTART;
  sigemptyset(&act.sa_mask);
  sigaction(sig, &act, nullptr);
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

void GuardTerminalsAgainstSignals() {
  static bool guarded = false;
  if (std::exchange(guarded, true)) return;
  // Every other signal whose default ends or stops the process puts the
  // sysop's terminal back first. The faults (SIGSEGV, SIGBUS, SIGFPE,
  // SIGILL, SIGTRAP, SIGSYS) are left to their default and to the
  // sanitizers' reports.
  for (int sig :
       {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGXCPU, SIGXFSZ, SIGABRT, SIGSTKFLT}) {
    HandleUnlessIgnored(sig, OnEndingSignal);
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) HandleUnlessIgnored(sig, OnEndingSignal);
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) HandleUnlessIgnored(sig, OnStopSignal);
  HandleUnlessIgnored(SIGCONT, OnContinue);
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
