/*
 * Copies data byte by byte, writing IAC twice: 41 FF 42 becomes 41 FF FF 42.
 */
#include "door/terminal/telnet_bytes.h"

namespace kavro::terminal {

std::string DoubleIac(std::string_view data) {
  std::string out;
  out.reserve(data.size() + 8);
  for (const char c : data) {
    out.push_back(c);
    if (c == kIac) out.push_back(kIac);
  }
  return out;
}

}  // namespace kavro::terminal
