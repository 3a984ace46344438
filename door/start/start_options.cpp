/*
 * Walks the arguments once, left to right, and records each in a plain struct, which is why a
 * later option overrides an earlier one. Text values are copied into strings, so the result does
 * not depend on the argument memory.
 */
#include "door/start/start_options.h"

#include "door/terminal/ascii_case.h"
#include "door/terminal/decimal.h"

namespace kavro::door {

StartOptions ReadStartOptions(std::span<const std::string_view> args) {
  StartOptions options;
  for (const std::string_view arg : args) {
    // The two long options are matched before the letter rule, which would otherwise take '-' as
    // the letter. Any other long one, such as "--foo", does end up in other, with letter '-' and
    // value "foo".
    if (arg == "--help") {
      options.help = true;
      continue;
    }
    if (arg == "--version") {
      options.version = true;
      continue;
    }
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) continue;
    const char letter = terminal::AsciiUpper(arg[1]);
    // "-N3" and "/n3" both give letter N and value "3".
    const std::string_view value = arg.substr(2);
    switch (letter) {
      case '?': options.local = false; break;
      case 'D':
        options.local = false;
        options.drop_path = value;
        break;
      case 'N': options.node = terminal::ParseDecimal(value).value_or(0); break;
      case 'S':
        options.local = false;
        // A bad number still turns local off, but -1 keeps DecideRunKind from choosing a socket
        // run.
        options.socket = terminal::ParseDecimal(value).value_or(-1);
        break;
      case 'W':
        options.local = false;
        options.w_flag = true;
        break;
      case 'X': options.comm_disabled = true; break;
      case 'Z': options.local_input_off = true; break;
      case 'U':
        options.caller_utf8 = true;
        options.caller_cp437 = false;
        break;
      case 'C':
        options.caller_cp437 = true;
        options.caller_utf8 = false;
        break;
      case 'P': options.plain_socket = true; break;
      // -L lands here too: local is true from the start and no option sets it back to true.
      default: options.other.push_back({letter, std::string(value)}); break;
    }
  }
  return options;
}

StartOptions ReadStartOptions(int argc, char* argv[]) {
  std::vector<std::string_view> args;
  // Starts at 1 to pass over the program name. A null entry becomes an empty argument, which the
  // length test then skips.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return ReadStartOptions(args);
}

}  // namespace kavro::door
