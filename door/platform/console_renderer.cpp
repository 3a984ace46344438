// Placeholder: not built yet.
#include "door/platform/console_renderer.h"

namespace kavro::platform::renderer {
void UseHostTerminal() {}
void UseCallerOnStdio() {}
void Disable() {}
bool Active() { return {}; }
Charset CurrentCharset() { return {}; }
void Present() {}
void Restore() {}
}  // namespace kavro::platform::renderer
