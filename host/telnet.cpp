#include "host/telnet.h"

#include "door/terminal/line_ends.h"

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
  std::string data = door::TelnetFilterFeed(telnet_, received);
  if (!fold_line_ends || data.empty()) return data;
  std::string_view rest = data;
  // A CR at the end of the last chunk was the whole Enter already.
  if (after_cr_ && !rest.empty() && rest.front() == '\n') rest.remove_prefix(1);
  if (after_cr_ && !rest.empty() && rest.front() == '\0') rest.remove_prefix(1);
  after_cr_ = !rest.empty() && rest.back() == '\r';
  return terminal::FoldLineEnds(rest);
}

}  // namespace kavro::host
