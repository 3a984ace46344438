#include "host/web_admission.h"

#include <boost/asio/post.hpp>

#include "host/web_server.h"

namespace kavro::host {

// Shared with every place given out, which may outlive the listener at the
// program's end.
struct WebAdmission::State {
  boost::asio::io_context* io = nullptr;  // null once the listener is gone
  struct Address {
    int places = 0;
    std::deque<std::weak_ptr<WebConnection>> waiting;
  };
  std::map<std::string, Address> addresses;

  static std::shared_ptr<void> Take(const std::shared_ptr<State>& state, const std::string& address) {
    Address& at = state->addresses[address];
    if (at.places >= kMaxUnfinishedPerAddress) return nullptr;
    ++at.places;
    return std::shared_ptr<void>(state.get(), [state, address](void*) { state->GiveBack(state, address); });
  }

  void GiveBack(const std::shared_ptr<State>& self, const std::string& address) {
    if (io == nullptr) return;
    Address& at = addresses[address];
    --at.places;
    // The place goes to the first that still waits for it.
    while (!at.waiting.empty()) {
      auto next = at.waiting.front().lock();
      at.waiting.pop_front();
      if (!next || !next->waiting()) continue;
      auto place = Take(self, address);
      boost::asio::post(*io, [next, place] { next->Admit(place); });
      return;
    }
    if (at.places == 0) addresses.erase(address);
  }
};

WebAdmission::WebAdmission(boost::asio::io_context& io) : state_(std::make_shared<State>()) { state_->io = &io; }

WebAdmission::~WebAdmission() { state_->io = nullptr; }

std::shared_ptr<void> WebAdmission::Take(const std::string& address) { return State::Take(state_, address); }

bool WebAdmission::Wait(const std::string& address, const std::shared_ptr<WebConnection>& connection) {
  auto& waiting = state_->addresses[address].waiting;
  // Those that gave up waiting are forgotten as new ones come.
  while (!waiting.empty() && (waiting.front().expired() || !waiting.front().lock()->waiting())) waiting.pop_front();
  if (static_cast<int>(waiting.size()) >= kMaxWaitingPerAddress) return false;
  waiting.push_back(connection);
  return true;
}

}  // namespace kavro::host
