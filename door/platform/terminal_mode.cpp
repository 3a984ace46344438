#include "door/platform/terminal_mode.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <iterator>
#include <utility>

#include "door/platform/signals.h"

namespace kavro::platform {
namespace {

// The raw modes in force, as a signal handler can read them: written only
// with every signal blocked, so a handler never sees a half-written slot.
struct SignalSlot {
  volatile std::sig_atomic_t in_use = 0;
  int fd = -1;
  termios saved{};
  termios raw{};
};
SignalSlot signal_slots[4];
volatile std::sig_atomic_t screen_fd = -1;

class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
  }
  ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  sigset_t before_{};
};

int TakeSlot(int fd, const termios& saved, const termios& raw) {
  const AllSignalsBlocked blocked;
  for (int i = 0; i < static_cast<int>(std::size(signal_slots)); ++i) {
    SignalSlot& slot = signal_slots[i];
    if (slot.in_use) continue;
    slot.fd = fd;
    slot.saved = saved;
    slot.raw = raw;
    slot.in_use = 1;
    return i;
  }
  return -1;
}

void FreeSlot(int i) {
  if (i < 0) return;
  const AllSignalsBlocked blocked;
  signal_slots[i].in_use = 0;
}

}  // namespace

void PutTerminalsBackForSignal() {
  const int screen = screen_fd;
  if (screen >= 0) {
    static constexpr char kReset[] = "\x1b[0m\x1b[?25h\r\n";
    [[maybe_unused]] const ssize_t n = write(screen, kReset, sizeof kReset - 1);
  }
  for (const SignalSlot& slot : signal_slots) {
    if (slot.in_use) tcsetattr(slot.fd, TCSANOW, &slot.saved);
  }
}

void RawModesAgainAfterStop() {
  for (const SignalSlot& slot : signal_slots) {
    // From the background the change would stop us again, and the shell
    // owns the terminal then; the SIGCONT of the next fg comes back here.
    if (slot.in_use && tcgetpgrp(slot.fd) == getpgrp()) tcsetattr(slot.fd, TCSANOW, &slot.raw);
  }
}

void SetScreenToResetOnSignal(int fd) {
  if (fd >= 0) GuardTerminalsAgainstSignals();
  screen_fd = fd;
}

RawInputMode::RawInputMode(int fd) : fd_(fd) {
  if (!isatty(fd) || tcgetattr(fd, &saved_) != 0) return;
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // Reads return at once with what there is; readiness comes from poll(2).
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  GuardTerminalsAgainstSignals();
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return;
  active_ = true;
  slot_ = TakeSlot(fd, saved_, raw);
}

void RawInputMode::Restore() {
  if (!active_) return;
  FreeSlot(std::exchange(slot_, -1));
  tcsetattr(fd_, TCSANOW, &saved_);
  active_ = false;
}

}  // namespace kavro::platform
