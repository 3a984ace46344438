#pragma once
// The door's command line as a plain record. Reading it applies nothing: the
// start-up decides the run from the record afterwards.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::door {

// An option whose letter the kit does not know, for the OnOption hook.
struct OtherOption {
  char letter = 0;  // upper case
  std::string value;
  bool operator==(const OtherOption&) const = default;
};

struct StartOptions {
  std::string drop_path;           // -D
  bool local = true;               // false once any of -?, -D, -S, -W is given
  std::int32_t node = 0;           // -N; 0 when not a number
  std::int32_t socket = -1;        // -S; -1 when not a number
  bool w_flag = false;             // -W
  bool comm_disabled = false;      // -X
  bool local_input_off = false;    // -Z
  bool caller_utf8 = false;        // -U: the caller's terminal reads and sends UTF-8
  bool caller_cp437 = false;       // -C: it reads and sends CP437 (-U and -C: the last wins)
  bool plain_socket = false;       // -P: the socket is a plain byte stream; the board does the telnet
  bool help = false;               // --help
  bool version = false;            // --version
  std::vector<OtherOption> other;  // in command-line order
  bool operator==(const StartOptions&) const = default;
};

// The arguments after the program name. An argument counts when it has two
// characters or more and begins with '-' or '/'; its second character is the
// letter (a-z taken as A-Z) and the rest its value. The last of a repeated
// option wins. "--help" and "--version" are read whole.
StartOptions ReadStartOptions(std::span<const std::string_view> args);
StartOptions ReadStartOptions(int argc, char* argv[]);

}  // namespace kavro::door
