#pragma once
// The caller's side of a call, over telnet or a WebSocket: what the door
// says goes out through a bounded queue, what the caller sends comes in, and
// the end of the connection is reported once.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kavro::host {

// Past this much queued for one caller the host stops reading that caller's
// door until the caller has taken some: a caller who stops reading holds up
// only their own door, whose sends then wait as on a slow line.
inline constexpr std::size_t kCallerQueueLimit = 16 * 1024;

// How long the last words to a caller who does not read may take.
inline constexpr int kFinishSeconds = 5;

// A caller who takes none of what is on its way to them for this long is
// gone (--stall-seconds): their door, which waits to send, is hung up.
inline constexpr int kStallSeconds = 60;

class CallerLink {
 public:
  struct Events {
    std::function<void(std::string_view)> input;   // bytes from the caller
    std::function<void(const std::string&)> gone;  // the caller has gone, and why
    std::function<void()> drained;                 // the queue fell below the limit
  };

  virtual ~CallerLink() = default;

  // Starts reading from the caller.
  virtual void Start(Events events) = 0;
  // Stops reading the caller while the door is behind with its keys.
  virtual void PauseInput(bool paused) = 0;
  virtual void Send(std::string_view bytes) = 0;
  virtual std::size_t Queued() const = 0;
  // What is queued and last_words go out, then the connection is closed
  // (a WebSocket with close code 1000, or 1011 when failed); done once that
  // is over, or after kFinishSeconds.
  virtual void Finish(std::string_view last_words, bool failed, std::function<void()> done) = 0;
  // Closes at once; no event follows.
  virtual void Drop() = 0;
};

}  // namespace kavro::host
