#pragma once
// The start of an RLogin connection (RFC 1282): a zero byte, then the client
// user, the server user and "terminal/speed", each ended by a zero byte. The
// server answers one zero byte once it has them, and from then on the
// connection is the caller's bytes both ways.
//
// A board that sends a caller to a door server puts its secret in the
// client user and its tag and the player's name in the server user.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavro::host {

// The longest field taken: a secret, a tag and a name, or a terminal type,
// all fit many times over.
inline constexpr std::size_t kMaxRloginField = 256;

// What the server sends: the go-ahead, or a refusal (a byte 1 and one line,
// which RLogin clients show as the reason: "Call refused: WHY.").
inline constexpr std::string_view kRloginGoAhead{"\0", 1};
std::string RloginRefusal(std::string_view why);

class RloginHandshake {
 public:
  enum class State : std::uint8_t {
    kStart,       // the leading zero byte
    kClientUser,  // up to its zero byte
    kServerUser,
    kTerminal,
    kDone,
    kFailed,
  };

  // Takes bytes up to the end of the handshake: how many it used (never
  // past the terminal field's zero byte, so what follows stays unread).
  std::size_t Feed(std::string_view bytes);

  State state() const { return state_; }
  bool done() const { return state_ == State::kDone; }
  bool failed() const { return state_ == State::kFailed; }
  // Why it failed (no field's content in it).
  const std::string& why() const { return why_; }

  const std::string& client_user() const { return client_user_; }
  const std::string& server_user() const { return server_user_; }
  // "terminal/speed" as sent.
  const std::string& terminal() const { return terminal_; }

 private:
  State state_ = State::kStart;
  std::string client_user_;
  std::string server_user_;
  std::string terminal_;
  std::string why_;
};

}  // namespace kavro::host
