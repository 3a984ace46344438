#pragma once
// Sends an update to the terminal's descriptor, all of it or none of what is
// left once the terminal is gone.

#include <string_view>

namespace kavro::platform::renderer {

// Writes bytes to fd. False when the terminal is gone for good (an error
// such as EPIPE or EIO, a reader stalled for a second, or a reader who
// stopped reading once the door is on its way out); what was not written is
// dropped.
bool WriteUpdate(int fd, std::string_view bytes);

}  // namespace kavro::platform::renderer
