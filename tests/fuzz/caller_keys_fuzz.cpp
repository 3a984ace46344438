// Key escaping, on arbitrary bytes cut into arbitrary pieces: a browser's
// keys, 0xFF doubled for a door that reads telnet, are the same keys after
// the door's telnet filter; and a telnet caller's bytes through the host's
// filter never keep a telnet command for a door on standard input.

#include <cstdint>
#include <string>
#include <string_view>

#include "door/terminal/telnet_bytes.h"
#include "door/transport/telnet_filter.h"
#include "host/telnet.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using kavro::fuzz::Check;
using kavro::fuzz::Input;
using kavro::fuzz::Split;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  const bool fold = input.Byte() % 2 == 0;
  const std::string_view lengths = input.Take(input.Byte() % 32);
  const std::string_view keys = input.Rest();

  // Browser keys to a socket door: doubled piece by piece, as they come.
  std::string wire;
  for (const std::string_view piece : Split(keys, lengths)) wire += kavro::terminal::DoubleIac(piece);
  kavro::door::TelnetFilter door;
  std::string at_door;
  for (const std::string_view piece : Split(wire, lengths)) at_door += kavro::door::TelnetFilterFeed(door, piece);
  Check(at_door == keys, "the door got other keys than the browser sent");

  // A telnet caller's bytes for a door on standard input.
  kavro::host::CallerKeys caller;
  std::string to_door;
  for (const std::string_view piece : Split(keys, lengths)) to_door += caller.Filter(piece, fold);
  Check(to_door.size() <= keys.size(), "the filter made bytes up");
  if (fold) Check(to_door.find('\n') == std::string::npos, "a line end not folded to CR");
  return 0;
}
