#include "door/platform/console_renderer.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "door/platform/console.h"
#include "door/platform/screen_writer.h"

namespace kavro::platform::renderer {
namespace {

enum class Target { kUndecided, kNone, kHostTerminal, kCallerOnStdio, kTestDescriptor };

struct State {
  Target target = Target::kUndecided;
  int fd = STDOUT_FILENO;
  Charset charset = Charset::kCp437;
  bool exit_hook = false;
  bool restored = false;  // the terminal was put back; draw no more
  bool broken = false;    // a write failed for good: the terminal is gone
  std::uint64_t presented_revision = 0;
  TerminalView view;
  std::string out;
};

State state;

void RestoreAtExit() { Restore(); }

void Activate(Target target, int fd, Charset charset) {
  state.target = target;
  state.fd = fd;
  state.charset = charset;
  state.view.drawn = false;
  state.restored = false;
  state.broken = false;
  if (target != Target::kNone && !state.exit_hook) {
    state.exit_hook = true;
    std::atexit(RestoreAtExit);
  }
}

void Send() {
  if (!WriteUpdate(state.fd, state.out)) state.broken = true;
  state.out.clear();
}

bool Drawing() {
  return state.target != Target::kNone && state.target != Target::kUndecided && !state.broken &&
         !state.restored;
}

}  // namespace

void UseHostTerminal() {
  if (isatty(STDOUT_FILENO)) {
    Activate(Target::kHostTerminal, STDOUT_FILENO, ChooseCharset(false));
  } else {
    Activate(Target::kNone, STDOUT_FILENO, ChooseCharset(false));
  }
}

void UseCallerOnStdio() { Activate(Target::kCallerOnStdio, STDOUT_FILENO, ChooseCharset(true)); }

void UseDescriptorForTests(int fd, Charset charset) { Activate(Target::kTestDescriptor, fd, charset); }

void Disable() {
  Restore();
  state.target = Target::kNone;
}

bool Active() {
  if (state.target == Target::kUndecided) return isatty(STDOUT_FILENO) != 0;
  return Drawing();
}

Charset CurrentCharset() {
  if (state.target == Target::kUndecided) return ChooseCharset(false);
  return state.charset;
}

void Present() {
  if (state.target == Target::kUndecided) UseHostTerminal();
  if (!Drawing()) return;
  if (state.view.drawn && console::Revision() == state.presented_revision) return;
  state.presented_revision = console::Revision();
  const Frame frame{console::Screen(), console::AbsoluteCursorColumn(), console::AbsoluteCursorRow(),
                    console::CursorVisible()};
  EncodeUpdate(frame, state.charset, state.view, state.out);
  Send();
}

void Restore() {
  if (!Drawing() || !state.view.drawn) return;
  Present();
  EncodeRestore(state.view, state.out);
  // A fresh line below the door's screen for whatever the terminal shows next.
  state.out += "\r\n";
  Send();
  state.restored = true;
}

}  // namespace kavro::platform::renderer
