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
  termios saved_{};
  bool active_ = false;
};

}  // namespace kavro::platform
