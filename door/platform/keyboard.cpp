#include "door/platform/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "door/platform/terminal_mode.h"

namespace kavro::platform::keyboard {
namespace {

struct State {
  int fd = STDIN_FILENO;
  bool opened = false;
  bool is_tty = false;
  bool ended = false;  // end of file or hang-up: nothing more will be read
  bool exit_hook = false;
  std::optional<RawInputMode> raw;
  terminal::InputPipeline input;  // the sysop's keys, or the caller's in stdio mode
};

State state;

void RestoreAtExit() { state.raw.reset(); }

void End() {
  state.ended = true;
  state.input.Flush();  // no byte will come to finish a pending sequence
}

// Takes in what the descriptor has now, whether keys wait or not, so that
// the answers of a caller's terminal are seen behind keys typed before
// them; never blocks. Only as much as the pipeline has room for: the rest
// of a flood stays with the descriptor, in the kernel's buffer, not ours.
void Pump() {
  if (state.ended) return;
  for (int rounds = 0; rounds < 16; ++rounds) {
    char buffer[256];
    const std::size_t room = std::min(sizeof buffer, state.input.Room());
    if (room == 0) return;
    pollfd p{state.fd, POLLIN, 0};
    const int ready = poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    if (p.revents & POLLNVAL) return End();
    const ssize_t n = read(state.fd, buffer, room);
    if (n > 0) {
      state.input.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), NowMs());
      if (static_cast<std::size_t>(n) < room) return;
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // A raw terminal reads 0 when a byte it announced has gone elsewhere; only
    // a hang-up ends it. Anything else reading 0, or failing, has ended.
    if (n == 0 && state.is_tty && !(p.revents & (POLLHUP | POLLERR))) return;
    return End();
  }
}

}  // namespace

void Open() {
  if (state.opened) return;
  state.opened = true;
  state.is_tty = isatty(state.fd) != 0;
  state.raw.emplace(state.fd);
  if (state.raw->active() && !state.exit_hook) {
    state.exit_hook = true;
    std::atexit(RestoreAtExit);
  }
}

bool KeyWaiting() {
  Open();
  Pump();
  state.input.Expire(NowMs());
  return state.input.HasKey();
}

std::uint8_t ReadKey() {
  Open();
  if (!state.input.HasKey()) KeyWaiting();
  return state.input.PopKey();
}

std::optional<terminal::Key> ReadDecodedKey() {
  Open();
  if (!state.input.HasKey()) KeyWaiting();
  return state.input.PopDecoded();
}

void UseCallerKeys() { state.input = terminal::InputPipeline(terminal::KeySet::kCaller); }

bool Gone() { return state.ended && !state.input.HasKey(); }

int PollFd() {
  Open();
  return state.ended ? -1 : state.fd;
}

void UseUtf8Keys() { state.input.UseUtf8(); }

terminal::InputPipeline& Input() { return state.input; }

std::optional<Millis> PendingDeadline() { return state.input.Deadline(); }

void Disconnect() {
  state.raw.reset();
  state.opened = true;
  state.ended = true;
  state.input = terminal::InputPipeline{};
}

void UseDescriptorForTests(int fd) {
  state.raw.reset();
  state.fd = fd;
  state.opened = true;
  state.is_tty = isatty(fd) != 0;
  state.ended = false;
  state.input = terminal::InputPipeline{};
}

}  // namespace kavro::platform::keyboard
