/*
 * Makes the login offers, doubles 0xFF on the way out, and strips commands and folds line ends on
 * the way in.
 */
#include "host/telnet.h"

namespace kavro::host {

namespace {

constexpr char kIac = '\xFF';
constexpr char kWill = '\xFB';
constexpr char kDo = '\xFD';
constexpr char kBinary = '\x00';
constexpr char kEcho = '\x01';
constexpr char kSuppressGoAhead = '\x03';

}  // namespace

std::string LoginNegotiation(bool host_speaks_telnet) {
  std::string out = {kIac, kWill, kEcho, kIac, kWill, kSuppressGoAhead};
  // kBinary is a zero byte; the initializer list keeps it, where a C string would end there.
  if (host_speaks_telnet) out += std::string{kIac, kWill, kBinary, kIac, kDo, kBinary};
  return out;
}

std::string EscapeIac(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (const char c : data) {
    out.push_back(c);
    if (c == kIac) out.push_back(kIac);
  }
  return out;
}

std::string CallerKeys::Filter(std::string_view received, bool fold_line_ends) {
  // Commands go first, so folding sees only data.
  std::string data = door::TelnetFilterFeed(telnet_, received);
  if (!fold_line_ends) return data;
  return line_ends_.Fold(data);
}

std::string CallerKeys::Fold(std::string_view data) { return line_ends_.Fold(data); }

}  // namespace kavro::host
