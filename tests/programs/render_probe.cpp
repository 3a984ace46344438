// render_probe: draws the render scene on the console model and shows it on
// the host terminal through the renderer, the way the door does for the
// sysop. Keys: n draws the next step, q ends normally. A termination signal
// ends it through the kit's signal path. Each step drawn and shown is
// reported as "drawn N" on descriptor 3 (when open).

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "door/platform/clock.h"
#include "door/platform/console_renderer.h"
#include "door/platform/keyboard.h"
#include "door/platform/signals.h"
#include "tests/programs/render_scene.h"

namespace {

namespace platform = kavro::platform;

void Report(const std::string& text) {
  const std::string line = text + "\n";
  [[maybe_unused]] ssize_t n = write(3, line.data(), line.size());
}

void Show(int step) {
  kavro::test::DrawRenderScene(step);
  platform::renderer::Present();
  Report("drawn " + std::to_string(step));
}

}  // namespace

int main() {
  platform::InstallSignalHandlers();
  platform::keyboard::Open();
  platform::renderer::UseHostTerminal();
  int step = 1;
  Show(step);
  for (;;) {
    pollfd fds[2] = {{platform::keyboard::PollFd(), POLLIN, 0}, {platform::TerminationFd(), POLLIN, 0}};
    int timeout = 1000;
    if (const auto deadline = platform::keyboard::PendingDeadline()) {
      timeout = static_cast<int>(std::max<platform::Millis>(0, *deadline - platform::NowMs()));
    }
    poll(fds, 2, timeout);
    platform::ExitIfTerminationRequested();
    while (platform::keyboard::KeyWaiting()) {
      const std::uint8_t key = platform::keyboard::ReadKey();
      if (key == 'q') {
        Report("bye");
        return 0;
      }
      if (key == 'n' && step < kavro::test::kRenderSceneSteps) Show(++step);
    }
    if (platform::keyboard::Gone()) return 0;
  }
}
