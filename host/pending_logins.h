#pragma once
// Connections still logging in (an RLogin handshake, an SSH login), or on
// the web listener still sending their request, counted per address and in
// all: one address may hold only a few, so that it cannot shut others out,
// and all of them together only so many, past which the listener leaves new
// connections in its queue until one is over.

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kavro::host {

inline constexpr int kMaxPendingLogins = 64;
inline constexpr int kMaxPendingLoginsPerAddress = 4;

class PendingLogins {
 public:
  // freed runs whenever a place is given back.
  explicit PendingLogins(std::function<void()> freed, int max_total = kMaxPendingLogins,
                         int max_per_address = kMaxPendingLoginsPerAddress);
  // Places given back after this are forgotten: a connection's handler may
  // outlive the listener at the program's end.
  ~PendingLogins();
  PendingLogins(const PendingLogins&) = delete;
  PendingLogins& operator=(const PendingLogins&) = delete;

  // A place for one login from address, given back when the token goes;
  // null when address holds its most already.
  std::shared_ptr<void> Take(const std::string& address);
  bool Full() const { return counts_->total >= max_total_; }
  int total() const { return counts_->total; }

 private:
  struct Counts {
    std::map<std::string, int> by_address;
    int total = 0;
    std::function<void()> freed;
  };
  std::shared_ptr<Counts> counts_;
  int max_total_;
  int max_per_address_;
};

}  // namespace kavro::host
