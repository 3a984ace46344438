/*
 * Builds the telnet commands sent at login and cleans the keys that come back; Filter and Fold
 * share one line-end state, which carries over between calls.
 */
#include "host/telnet.h"

#include "door/terminal/telnet_bytes.h"

namespace kavro::host {

namespace {

using terminal::kIac;
constexpr char kWill = '\xFB';
constexpr char kDo = '\xFD';
constexpr char kBinary = '\x00';
constexpr char kEcho = '\x01';
constexpr char kSuppressGoAhead = '\x03';

}  // namespace

std::string LoginNegotiation(bool host_speaks_telnet) {
  std::string out = {kIac, kWill, kEcho, kIac, kWill, kSuppressGoAhead};
  // kBinary is a zero byte, which would end a C string, hence the character lists.
  if (host_speaks_telnet) out += std::string{kIac, kWill, kBinary, kIac, kDo, kBinary};
  return out;
}

std::string CallerKeys::Filter(std::string_view received, bool fold_line_ends) {
  // Commands go first, so that their bytes are not taken for line ends.
  std::string data = door::TelnetFilterFeed(telnet_, received);
  if (!fold_line_ends) return data;
  return line_ends_.Fold(data);
}

std::string CallerKeys::Fold(std::string_view data) { return line_ends_.Fold(data); }

}  // namespace kavro::host
