#pragma once
// The system log (syslog(3)): the one trail a door leaves for the sysop. No
// file of the door's own: the system's logger keeps it (journalctl, or
// /var/log/syslog), and a door with no logger running loses the line and
// nothing else.

#include <string_view>

namespace kavro::platform {

enum class LogLevel { kInfo, kError };

// One line, tagged with `tag` and the process id, facility "user".
void SystemLogLine(std::string_view tag, LogLevel level, std::string_view line);

}  // namespace kavro::platform
