/*
 * Keeps one process-wide time at which the lease began, set and cleared around the lock, so the
 * guard can refuse further work.
 */
#include "door/platform/lock_lease.h"

#include <optional>

#include "door/platform/file_error.h"
#include "door/platform/file_io.h"

namespace kavro::platform {
namespace {

struct Lease {
  std::optional<Millis> taken_at;
};

Lease lease;

}  // namespace

void LeaseBegins() { lease.taken_at = NowMs(); }

void LeaseEnds() { lease.taken_at.reset(); }

void GuardLease(const char* operation, const std::string& path) {
  // An age of exactly 20000 ms still passes.
  if (lease.taken_at && NowMs() - *lease.taken_at > kLockLeaseGuardMs) {
    throw FileError(operation, path, kLockHeldTooLong);
  }
}

}  // namespace kavro::platform
