#include "tests/support/door_server.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace kavro::test {

void WriteBoardsFile(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  chmod(path.c_str(), 0600);
}

int ListenerPort(Host& host, std::string_view listener) {
  const std::string prefix = std::string(listener) + " on 127.0.0.1:";
  const std::string line = host.WaitForLog(prefix, kStateTimeout);
  const std::size_t at = line.find(prefix);
  return at == std::string::npos ? 0 : std::atoi(line.c_str() + at + prefix.size());
}

std::string RloginHandshakeBytes(std::string_view secret, std::string_view server_user, std::string_view terminal) {
  std::string out(1, '\0');
  for (const std::string_view field : {secret, server_user, terminal}) {
    out.append(field);
    out.push_back('\0');
  }
  return out;
}

}  // namespace kavro::test
