/*
 * Turns the command line into a StartOptions value and carries nothing out itself: the argc/argv
 * form drops the program name and hands the rest to the span form, where a repeated setting
 * overwrites the earlier one and unlisted letters are collected in order.
 */
#include "door/start_options.h"

#include <charconv>
#include <optional>
#include <system_error>

namespace kavro::door {
namespace {

// A decimal integer, optionally signed, the whole text and nothing else.
std::optional<std::int32_t> DecimalValue(std::string_view text) {
  // from_chars reads a minus sign but refuses a plus, so one is dropped here: "+12" gives 12,
  // while "12x" stops short of the end and gives nothing.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

char OptionLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

StartOptions ReadStartOptions(std::span<const std::string_view> args) {
  StartOptions options;
  for (const std::string_view arg : args) {
    // Plain words and a lone "-" or "/" are passed over without a message.
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) continue;
    const char letter = OptionLetter(arg[1]);
    const std::string_view value = arg.substr(2);
    switch (letter) {
      case '?': options.local = false; break;
      case 'D': options.local = false; options.drop_path = value; break;
      case 'N': options.node = DecimalValue(value).value_or(0); break;
      // A missing or malformed number becomes -1, since 0 is a number the option can name.
      case 'S': options.local = false; options.socket = DecimalValue(value).value_or(-1); break;
      case 'W': options.local = false; options.w_flag = true; break;
      case 'X': options.comm_disabled = true; break;
      case 'Z': options.local_input_off = true; break;
      default: options.other.push_back({letter, std::string(value)}); break;
    }
  }
  return options;
}

StartOptions ReadStartOptions(int argc, char* argv[]) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return ReadStartOptions(args);
}

}  // namespace kavro::door
