// Which pages and Host names may open the WebSocket, on arbitrary text: a
// named origin or the page's own host matches only whole, never as a prefix
// of something longer, and a name given with --host-name only as itself.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/origin.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using kavro::fuzz::Check;
using kavro::fuzz::Input;
using kavro::host::HostAllowed;
using kavro::host::OriginAllowed;

constexpr std::string_view kTail = ".evil.example";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  const std::string origin(input.Take(input.Byte() % 64));
  const std::string host(input.Take(input.Byte() % 64));
  const std::string local(input.Take(input.Byte() % 48));
  const std::string name(input.Rest());
  const std::vector<std::string> names = {name};

  // The page's own host, as Host names it.
  if (OriginAllowed(origin, host, {})) {
    Check(!OriginAllowed(origin + std::string(kTail), host, {}), "the page's host matched as a prefix");
  }
  // A named origin: itself, and nothing longer.
  if (!name.empty() && name.back() != '/') Check(OriginAllowed(name, "", names), "a named origin refused");
  Check(!OriginAllowed(name + std::string(kTail), "", names), "a named origin matched as a prefix");

  // Host: any of the answers, and a name longer than a named one never.
  HostAllowed(host, local, names);
  if (name.find_first_of(":[]") == std::string::npos) {
    Check(!HostAllowed(name + std::string(kTail), local, names), "a --host-name matched as a prefix");
  }
  return 0;
}
