#pragma once
// Connections still logging in (an RLogin handshake, an SSH login), counted
// per address and in all: one address may hold only a few, so that it
// cannot shut others out, and all of them together only so many, past which
// the listener leaves new connections in its queue until one is over.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace kavro::host {

inline constexpr int kMaxPendingLogins = 64;
inline constexpr int kMaxPendingLoginsPerAddress = 4;

class PendingLogins {
 public:
  // freed runs whenever a place is given back.
  explicit PendingLogins(std::function<void()> freed) : freed_(std::move(freed)) {}

  // A place for one login from address, given back when the token goes;
  // null when address holds kMaxPendingLoginsPerAddress already.
  std::shared_ptr<void> Take(const std::string& address);
  bool Full() const { return total_ >= kMaxPendingLogins; }
  int total() const { return total_; }

 private:
  std::function<void()> freed_;
  std::map<std::string, int> by_address_;
  int total_ = 0;
};

}  // namespace kavro::host
