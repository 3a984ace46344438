#pragma once
// The caller's telnet client, as far as the screen is concerned: telnet
// commands in the door's stream are taken out (they are never shown), and a
// doubled IAC stands for one 0xFF byte.

#include <string>
#include <string_view>

namespace kavro::tools::png {

class TelnetReceiver {
 public:
  // Bytes as they arrive (a command may be split across calls); returns the
  // data bytes among them.
  std::string Take(std::string_view bytes);

 private:
  enum class State { kData, kIac, kOption, kSub, kSubIac };
  State state_ = State::kData;
};

}  // namespace kavro::tools::png
