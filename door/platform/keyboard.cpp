// Placeholder: not built yet.
#include "door/platform/keyboard.h"

namespace kavro::platform::keyboard {
void Open() {}
bool KeyWaiting() { return {}; }
std::uint8_t ReadKey() { return {}; }
bool Gone() { return {}; }
int PollFd() { return {}; }
std::optional<Millis> PendingDeadline() { return {}; }
void UseDescriptorForTests(int fd) {}
}  // namespace kavro::platform::keyboard
