#include "host/pending_logins.h"

#include <utility>

namespace kavro::host {

PendingLogins::PendingLogins(std::function<void()> freed, int max_total, int max_per_address)
    : counts_(std::make_shared<Counts>()), max_total_(max_total), max_per_address_(max_per_address) {
  counts_->freed = std::move(freed);
}

PendingLogins::~PendingLogins() { counts_->freed = nullptr; }

std::shared_ptr<void> PendingLogins::Take(const std::string& address) {
  int& count = counts_->by_address[address];
  if (count >= max_per_address_) return nullptr;
  ++count;
  ++counts_->total;
  return std::shared_ptr<void>(counts_.get(), [counts = counts_, address](void*) {
    --counts->total;
    if (--counts->by_address[address] == 0) counts->by_address.erase(address);
    if (counts->freed) counts->freed();
  });
}

}  // namespace kavro::host
