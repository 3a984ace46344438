#include "tests/support/kit_reset.h"

#include "door/caller_wait.h"
#include "door/input.h"
#include "door/local_ansi.h"
#include "door/platform/console.h"
#include "door/platform/console_renderer.h"
#include "door/records.h"
#include "door/socket_transport.h"
#include "door/startup.h"

namespace kavro::test {

void ResetKit() {
  platform::renderer::Disable();
  door::DoorResetRecords();
  door::DoorInputReset();
  door::SocketReset();
  door::DoorCallerWaitReset();
  door::DoorStartUpReset();
  platform::console::Reset();
  door::LocalAnsiReset();
}

}  // namespace kavro::test
