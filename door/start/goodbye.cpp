/*
 * Shows a last message, holds it long enough to be read and ends the process. The three default
 * handlers differ in their text and in whether the caller is written to as well. Each sets its
 * attribute first, through the same output that the message will use.
 */
#include "door/start/goodbye.h"

#include <cstdlib>

#include "door/output/output.h"
#include "door/platform/console_renderer.h"
#include "door/terminal/console.h"

namespace kavro::door {

namespace console = terminal::console;

void DoorEndWithGoodbye(GoodbyeScreens where, std::initializer_list<std::string_view> lines) {
  if (where == GoodbyeScreens::kLocalOnly) {
    console::ClearWindow();
    for (std::string_view line : lines) console::WriteLine(line);
  } else {
    DoorClrScr();
    for (std::string_view line : lines) DoorWriteLn(line);
  }
  // Has to come before the sleep, so that the pause is spent with the message on the screen.
  platform::renderer::Present();
  platform::SleepMs(kGoodbyeMs);
  // A normal exit runs the atexit handlers, among them the one that writes the run's log line.
  std::exit(0);
}

// The caller is gone: nothing more is sent to them.
void DoorCarrierLostDefault() {
  console::SetAttr(15);
  DoorEndWithGoodbye(GoodbyeScreens::kLocalOnly, {"", "   Caller Dropped Carrier.  Returning To BBS..."});
}

void DoorIdleTimeoutDefault() {
  DoorTextAttr(15);
  DoorEndWithGoodbye(GoodbyeScreens::kBoth, {"", "  Idle Time Limit Exceeded.  Returning To BBS..."});
}

void DoorTimeExpiredDefault() {
  DoorTextAttr(15);
  DoorEndWithGoodbye(GoodbyeScreens::kBoth, {"", "  Your Time Has Expired.  Returning To BBS..."});
}

}  // namespace kavro::door
