#include "door/platform/system_log.h"

#include <syslog.h>

#include <string>

namespace kavro::platform {

void SystemLogLine(std::string_view tag, LogLevel level, std::string_view line) {
  // openlog keeps the pointer: the tag must outlive the call.
  static std::string kept_tag;
  kept_tag = tag;
  const std::string text(line);
  // No LOG_CONS or LOG_PERROR: the door writes nothing to the console or to
  // standard error when the logger is missing.
  openlog(kept_tag.c_str(), LOG_PID | LOG_NDELAY, LOG_USER);
  syslog(level == LogLevel::kError ? LOG_ERR : LOG_INFO, "%s", text.c_str());
  closelog();
}

}  // namespace kavro::platform
