#pragma once
// The terminal's descriptor, written without ever blocking, so that the
// renderer decides itself what a reader who stops reading costs: the sysop's
// terminal is skipped until it takes more, the caller's is waited for.

#include <string_view>

#include "door/platform/file_io.h"

namespace kavro::platform::renderer {

class ScreenOutput {
 public:
  ScreenOutput() = default;
  // A pipe or terminal that blocks is written through a twin of it opened
  // non-blocking: its own file status flags, so the ones the board shares
  // with us stay as they were.
  explicit ScreenOutput(int fd);

  int fd() const { return fd_; }

  // Writes what fits now: the count written (0: the reader is full), or -1
  // when the terminal is gone (EPIPE, EIO, ...).
  long WriteSome(std::string_view bytes);

 private:
  enum class Kind { kNonBlocking, kSocket, kPollFirst };
  int fd_ = -1;
  Kind kind_ = Kind::kNonBlocking;
  FileDescriptor twin_;
};

}  // namespace kavro::platform::renderer
