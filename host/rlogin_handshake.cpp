/*
 * Reads the opening of an RLogin connection byte by byte, as a state machine that keeps its place
 * between calls, so the handshake may arrive in pieces of any size. A table gives the state after
 * each field, and the loop stops at the end or the first fault, leaving later bytes out of the
 * count.
 */
#include "host/rlogin_handshake.h"

namespace kavro::host {

namespace {

// Each field state: where its bytes go (by member), what follows its zero
// byte, and its name for a failure.
struct FieldRow {
  RloginHandshake::State state;
  RloginHandshake::State next;
  const char* name;
};

constexpr FieldRow kFields[] = {
    {RloginHandshake::State::kClientUser, RloginHandshake::State::kServerUser, "client user"},
    {RloginHandshake::State::kServerUser, RloginHandshake::State::kTerminal, "server user"},
    {RloginHandshake::State::kTerminal, RloginHandshake::State::kDone, "terminal type"},
};

}  // namespace

std::string RloginRefusal(std::string_view why) {
  // Split after \x01 because a hex escape takes in every hex digit that follows, and the C of
  // "Call" is one.
  return "\x01"
         "Call refused: " +
         std::string(why) + ".\r\n";
}

std::size_t RloginHandshake::Feed(std::string_view bytes) {
  std::size_t used = 0;
  while (used < bytes.size() && !done() && !failed()) {
    const char c = bytes[used++];
    if (state_ == State::kStart) {
      if (c != '\0') {
        state_ = State::kFailed;
        why_ = "not an RLogin handshake";
        continue;
      }
      state_ = State::kClientUser;
      continue;
    }
    std::string& field = state_ == State::kClientUser   ? client_user_
                         : state_ == State::kServerUser ? server_user_
                                                        : terminal_;
    for (const FieldRow& row : kFields) {
      if (row.state != state_) continue;
      if (c == '\0') {
        state_ = row.next;
      } else if (field.size() >= kMaxRloginField) {
        // A field may hold 256 bytes; a 257th that is not the zero byte fails the handshake.
        state_ = State::kFailed;
        why_ = std::string("the ") + row.name + " is longer than " + std::to_string(kMaxRloginField) + " bytes";
      } else {
        field.push_back(c);
      }
      break;
    }
  }
  return used;
}

}  // namespace kavro::host
