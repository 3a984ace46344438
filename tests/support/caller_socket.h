#pragma once
// A real caller on the other end of a socketpair: the door's end is attached
// as the run's telnet socket (CommType 2), and the test reads what the caller
// would receive.

#include <string>
#include <string_view>

namespace kavro::test {

class CallerSocket {
 public:
  // Attaches the door's end and swallows the door's telnet announcements.
  CallerSocket();
  // Closes both ends and puts the transport back to its start state.
  ~CallerSocket();
  CallerSocket(const CallerSocket&) = delete;
  CallerSocket& operator=(const CallerSocket&) = delete;

  // Everything the door has sent so far and the caller has not read yet.
  std::string Received();
  // Bytes typed by the caller.
  void Send(std::string_view bytes);
  // The caller hangs up: their end is closed, the door's stays attached.
  void HangUp();

 private:
  int door_end_ = -1;
  int caller_end_ = -1;
};

// Everything waiting on a socket right now, without blocking, once the
// door has sent what it gathered (as it does before every wait).
std::string ReceiveWaiting(int socket);

}  // namespace kavro::test
