/*
 * Takes the kit back to its start state part by part, with the renderer turned off first so that
 * blanking the console model is not drawn on the real terminal.
 */
#include "tests/support/kit_reset.h"

#include "door/input/keys.h"
#include "door/output/output_backpressure.h"
#include "door/platform/console_renderer.h"
#include "door/run/door_records.h"
#include "door/screen/local_ansi.h"
#include "door/start/kit_defaults.h"
#include "door/start/startup.h"
#include "door/terminal/console.h"
#include "door/transport/socket_transport.h"

namespace kavro::test {

void ResetKit() {
  platform::renderer::Disable();
  door::DoorResetRecords();
  door::DoorInputReset();
  door::SocketReset();
  door::DoorCallerWaitReset();
  door::DoorStartUpReset();
  terminal::console::Reset();
  door::LocalAnsiReset();
}

}  // namespace kavro::test
