/*
 * Counts logins under way by handing out tokens whose deleter frees no memory but takes the counts
 * back down.
 */
#include "host/pending_logins.h"

namespace kavro::host {

std::shared_ptr<void> PendingLogins::Take(const std::string& address) {
  int& count = by_address_[address];
  if (count >= kMaxPendingLoginsPerAddress) return nullptr;
  ++count;
  ++total_;
  // The listener outlives every login it counts.
  return std::shared_ptr<void>(static_cast<void*>(this), [this, address](void*) {
    --total_;
    // Erased at zero, so the map does not grow with past callers.
    if (--by_address_[address] == 0) by_address_.erase(address);
    if (freed_) freed_();
  });
}

}  // namespace kavro::host
