#pragma once
// RAII for the raw input mode of a terminal: no echo, no line editing, no
// signal keys (Ctrl-C arrives as byte 3), reads that never wait. Output
// processing is left alone. Does nothing when the descriptor is not a terminal.

#include <termios.h>

namespace kavro::platform {

class RawInputMode {
 public:
  explicit RawInputMode(int fd);
  ~RawInputMode() { Restore(); }
  RawInputMode(const RawInputMode&) = delete;
  RawInputMode& operator=(const RawInputMode&) = delete;

  // Puts the saved mode back; idempotent.
  void Restore();
  bool active() const { return active_; }

 private:
  int fd_;
  int slot_ = -1;  // in the table a signal handler puts back
  termios saved_{};
  bool active_ = false;
};

// For signal handlers (async-signal-safe): every raw mode in force put back
// as it was found, and the screen the door draws on for the sysop given its
// colours and cursor back; then, after a stop, raw mode again while the
// process is in the terminal's foreground.
void PutTerminalsBackForSignal();
void RawModesAgainAfterStop();

// The sysop's screen, while the door draws on it: what a signal puts back.
// -1: none.
void SetScreenToResetOnSignal(int fd);

}  // namespace kavro::platform
