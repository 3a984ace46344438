#pragma once
// The door host as a door server: the boards file a test gives it, the
// ports of its RLogin and SSH listeners, and what a board sends to log a
// caller in over RLogin.

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/door_host_harness.h"

namespace kavro::test {

// The boards file at path (mode 0600, as the host insists on).
void WriteBoardsFile(const std::filesystem::path& path, std::string_view text);

// The port of the host's log line "<listener> on 127.0.0.1:PORT"; 0 when it
// did not come.
int ListenerPort(Host& host, std::string_view listener);

// A board's RLogin handshake: its secret as the client user, the tag and
// the player's name as the server user.
std::string RloginHandshakeBytes(std::string_view secret, std::string_view server_user,
                                 std::string_view terminal = "ansi/38400");

}  // namespace kavro::test
