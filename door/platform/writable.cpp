/*
 * Polls only after a termination request, and then counts a failed or interrupted poll as no.
 */
#include "door/platform/writable.h"

#include <poll.h>

#include "door/platform/signals.h"

namespace kavro::platform {

bool MayWriteNow(int fd) {
  if (!TerminationRequested()) return true;
  pollfd p{fd, POLLOUT, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLOUT) != 0;
}

}  // namespace kavro::platform
