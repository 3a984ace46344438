/*
 * Declares a link that has at most one read and one write under way, with flags that keep a second
 * from starting.
 */
#pragma once
// A telnet caller's connection, where the host itself relays for the door.

#include <array>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "host/caller_link.h"

namespace kavro::host {

class TelnetLink : public CallerLink, public std::enable_shared_from_this<TelnetLink> {
 public:
  // Takes the connected socket fd.
  TelnetLink(boost::asio::io_context& io, int fd);

  void Start(Events events) override;
  void PauseInput(bool paused) override;
  void Send(std::string_view bytes) override;
  // Bytes of the write under way still count until its handler runs: 10 in flight and 5 waiting
  // give 15.
  std::size_t Queued() const override { return pending_.size() + in_flight_.size(); }
  void Finish(std::string_view last_words, bool failed, std::function<void()> done) override;
  void Drop() override;

 private:
  void Read();
  void Flush();
  void Close();

  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer deadline_;
  Events events_;
  std::array<char, 4096> buffer_{};
  std::string pending_;
  std::string in_flight_;
  bool reading_ = false;
  bool paused_ = false;
  bool writing_ = false;
  bool closed_ = false;
  // Also serves as the sign that Finish was called: Flush closes the link once this is set and
  // nothing is left to send.
  std::function<void()> finished_;
};

}  // namespace kavro::host
