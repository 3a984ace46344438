#pragma once
// A guard on the lease that a lock on a shared directory really is. On a
// network or distributed filesystem a machine cut off from the server keeps
// believing it holds the lock, while the server gives it to another machine
// once its own timers run out (GlusterFS: 42 s, the brick's TCP user
// timeout; NFSv4: the 90 s lease), and the cut-off holder is never told:
// its writes after the network comes back succeed. A holder
// that has had the lock far longer than any record takes stops instead,
// before its next file is created or renamed, so what it writes can only
// land while the lock is still its own. A write already under way when the
// machine was cut off (waiting in the filesystem) is not stopped.

#include <string>

#include "door/platform/clock.h"

namespace kavro::platform {

// Half the shortest of those timers; a record holds the lock for
// milliseconds (some 80 ms on GlusterFS).
inline constexpr Millis kLockLeaseGuardMs = 20'000;

// A lock on a shared directory is held from now on, until LeaseEnds.
void LeaseBegins();
void LeaseEnds();

// Throws FileError(operation, path, kLockHeldTooLong) when a lock this
// process holds was taken more than kLockLeaseGuardMs ago; nothing otherwise.
void GuardLease(const char* operation, const std::string& path);

}  // namespace kavro::platform
