#include "door/platform/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "door/platform/terminal_mode.h"
#include "door/terminal/key_decoder.h"
#include "door/terminal/line_ends.h"
#include "door/terminal/utf8_translation.h"

namespace kavro::platform::keyboard {
namespace {

struct State {
  int fd = STDIN_FILENO;
  bool opened = false;
  bool is_tty = false;
  bool ended = false;  // end of file or hang-up: nothing more will be read
  bool exit_hook = false;
  std::optional<RawInputMode> raw;
  bool caller = false;  // standard input is the caller's terminal
  terminal::KeyDecoder decoder;
  std::optional<terminal::utf8::KeyDecoder> utf8;  // -U
  terminal::LineEndFolder line_ends;
  std::optional<terminal::CursorReportFilter> reports;  // while the door waits for them
};

State state;

void RestoreAtExit() { state.raw.reset(); }

void Take(std::string_view bytes) {
  std::string keys = state.utf8 ? state.utf8->Feed(bytes) : std::string(bytes);
  if (state.caller) keys = state.line_ends.Fold(keys);
  state.decoder.Feed(keys, NowMs());
}

void End() {
  state.ended = true;
  state.decoder.Flush();  // no byte will come to finish a pending sequence
}

// Takes in what the descriptor has now, until a key is whole; never blocks.
// Bytes behind a key that waits to be read stay with the descriptor, so a
// flood of input costs the kernel's buffer, not ours.
void Pump() {
  if (state.ended) return;
  for (int rounds = 0; rounds < 16 && !state.decoder.HasKey(); ++rounds) {
    pollfd p{state.fd, POLLIN, 0};
    const int ready = poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    if (p.revents & POLLNVAL) return End();
    char buffer[256];
    const ssize_t n = read(state.fd, buffer, sizeof buffer);
    if (n > 0) {
      const std::string_view bytes(buffer, static_cast<std::size_t>(n));
      if (state.reports) {
        Take(state.reports->Feed(bytes));
      } else {
        Take(bytes);
      }
      if (static_cast<std::size_t>(n) < sizeof buffer) return;
      continue;  // unless a key is whole now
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
  state.decoder.Expire(NowMs());
  return state.decoder.HasKey();
}

std::uint8_t ReadKey() {
  Open();
  if (!state.decoder.HasKey()) KeyWaiting();
  return state.decoder.PopKey();
}

std::optional<terminal::Key> ReadDecodedKey() {
  Open();
  if (!state.decoder.HasKey()) KeyWaiting();
  return state.decoder.PopDecoded();
}

void UseCallerKeys() {
  state.caller = true;
  state.decoder = terminal::KeyDecoder(terminal::KeySet::kCaller);
}

bool Gone() { return state.ended && !state.decoder.HasKey(); }

int PollFd() {
  Open();
  return state.ended ? -1 : state.fd;
}

void UseUtf8Keys() { state.utf8.emplace(); }

void WatchCursorReports() { state.reports.emplace(); }

const std::vector<terminal::CursorPosition>& CursorReports() {
  static const std::vector<terminal::CursorPosition> none;
  return state.reports ? state.reports->reports() : none;
}

std::vector<terminal::CursorPosition> StopWatchingCursorReports() {
  if (!state.reports) return {};
  std::vector<terminal::CursorPosition> reports = state.reports->reports();
  const std::string held = state.reports->Flush();
  state.reports.reset();
  if (!state.ended) Take(held);
  return reports;
}

std::optional<Millis> PendingDeadline() { return state.decoder.Deadline(); }

void Disconnect() {
  state.raw.reset();
  state.opened = true;
  state.ended = true;
  state.decoder = terminal::KeyDecoder{};
}

void UseDescriptorForTests(int fd) {
  state.raw.reset();
  state.fd = fd;
  state.opened = true;
  state.is_tty = isatty(fd) != 0;
  state.ended = false;
  state.caller = false;
  state.decoder = terminal::KeyDecoder{};
  state.utf8.reset();
  state.line_ends = {};
  state.reports.reset();
}

}  // namespace kavro::platform::keyboard
