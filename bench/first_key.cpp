// The first key after a screen settles: how long a key waits for its first
// answering byte when it comes soon after the door's last byte, over a real
// TCP connection on loopback with the kernel's defaults on both sides (Nagle
// on, delayed acknowledgements), the door holding the socket as a board hands
// it over (-N1 -S<fd> -C, so no question is asked).
//
// Each round is a fresh door: its menu, "P", and then arrow keys, each sent a
// set time after the last byte of the screen before it (the board and its two
// growing tiles, or the last move and its new tile), found by counting the
// screen's sends: every frame of a growing tile comes 80 ms after the one
// before, so a gap of 40 ms or more parts two sends. A key goes whole (one
// send, as a terminal sends it) or in three sends (ESC, "[", the letter, as a
// client or relay that passes on each byte as it comes). Also a key sent
// while a tile still grows: 40 ms after the sixth of its eleven frames,
// where the next byte is the next frame and the key's own answer comes once
// the tile has grown in.
//
//   first_key [--door PATH] [--rounds N] [--after MS,MS,...]

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/beside_self.h"
#include "bench/door_dir.h"
#include "bench/medians.h"
#include "tests/programs/board_io.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kGap = 40ms;           // parts two sends of a growing tile
constexpr int kGameScreenSends = 23;  // the board with its first frame, 21 more frames, the last face
constexpr int kMoveSends = 12;        // the slide with the first frame, 10 more frames, the face
constexpr auto kNoMove = 300ms;       // a key that moves nothing is answered by nothing
const std::string kArrows[] = {"\x1b[D", "\x1b[A", "\x1b[C", "\x1b[B"};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Options {
  std::string door;
  int rounds = 5;
  std::vector<int> after_ms = {0, 10, 20, 40, 60, 100, 300, 1500};
};

bool ParseOptions(int argc, char* argv[], Options& o) {
  o.door = kavro::bench::BesideSelf("kavro");
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--door" && v) {
      o.door = v;
    } else if (a == "--rounds" && v) {
      o.rounds = std::max(1, std::atoi(v));
    } else if (a == "--after" && v) {
      o.after_ms.clear();
      for (std::string list = v; !list.empty();) {
        const std::size_t comma = list.find(',');
        o.after_ms.push_back(std::atoi(list.substr(0, comma).c_str()));
        list = comma == std::string::npos ? "" : list.substr(comma + 1);
      }
    } else {
      return false;
    }
    ++i;
  }
  return !o.after_ms.empty();
}

// The caller's side of one door.
class Caller {
 public:
  Caller(const std::string& door, const std::string& dir) {
    int port = 0;
    const int listener = kavro::test::ListenLoopback(port);
    if (listener < 0) {
      std::perror("listen");
      std::exit(1);
    }
    fd_ = kavro::test::ConnectLoopback(port);
    if (fd_ < 0) {
      std::perror("connect");
      std::exit(1);
    }
    const int door_end = accept(listener, nullptr, nullptr);  // inheritable, as a board leaves it
    close(listener);
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (chdir(dir.c_str()) != 0) _exit(126);
      const std::string socket_arg = "-S" + std::to_string(door_end);
      execl(door.c_str(), door.c_str(), "-N1", socket_arg.c_str(), "-C", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(door_end);
  }
  ~Caller() {
    close(fd_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  void Send(const std::string& bytes) {
    if (send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
      std::fprintf(stderr, "send failed\n");
      std::exit(1);
    }
  }
  // The arrival of the first byte within `limit`; nullopt if none came.
  std::optional<Clock::time_point> FirstByte(Clock::duration limit) {
    pollfd p{fd_, POLLIN, 0};
    const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count());
    if (poll(&p, 1, ms) <= 0) return std::nullopt;
    const Clock::time_point at = Clock::now();
    Drain();
    return at;
  }
  // The sends of a screen that began with `first`: the arrival of each, up
  // to `count` of them.
  std::vector<Clock::time_point> Sends(Clock::time_point first, int count) {
    std::vector<Clock::time_point> starts = {first};
    Clock::time_point last = first;
    while (static_cast<int>(starts.size()) < count) {
      const auto next = FirstByte(2s);
      if (!next) break;
      if (*next - last >= kGap) starts.push_back(*next);
      last = *next;
    }
    // The rest of the last send, if it came in pieces.
    while (const auto more = FirstByte(5ms)) last = *more;
    last_byte_ = last;
    return starts;
  }
  void WaitQuiet(Clock::duration quiet) {
    while (FirstByte(quiet)) {
    }
  }
  Clock::time_point last_byte() const { return last_byte_; }

 private:
  void Drain() {
    char buffer[65536];
    while (recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
  }

  int fd_ = -1;
  pid_t pid_ = -1;
  Clock::time_point last_byte_{};
};

void SendKey(Caller& caller, const std::string& key, bool in_pieces) {
  if (!in_pieces) {
    caller.Send(key);
    return;
  }
  for (const char c : key) caller.Send(std::string(1, c));
}

struct Figures {
  std::map<std::pair<int, bool>, std::vector<double>> after;  // (ms after the screen, in pieces) -> first byte
  std::vector<double> growing_next_byte;                      // a key while a tile grows: the next frame
  std::vector<double> growing_answer;                         // ... and the key's own answer
  int unmoved = 0;
};

void Round(const Options& o, Figures& f, int round) {
  kavro::bench::DoorDir dir;
  Caller caller(o.door, dir.str());
  caller.WaitQuiet(500ms);  // the menu, its tiles grown in
  caller.Send("P");
  const auto first = caller.FirstByte(5s);
  if (!first || static_cast<int>(caller.Sends(*first, kGameScreenSends).size()) != kGameScreenSends) {
    std::fprintf(stderr, "round %d: no game screen\n", round);
    return;
  }
  int arrow = round;
  for (int pass = 0; pass < 2; ++pass) {
    for (const int after : o.after_ms) {
      const bool in_pieces = pass == 1;
      // A key that moved nothing leaves the last byte where it was: the
      // next key goes after a screen again, so another try.
      for (int tries = 0; tries < 8; ++tries) {
        std::this_thread::sleep_until(caller.last_byte() + std::chrono::milliseconds(after));
        const Clock::time_point sent = Clock::now();
        SendKey(caller, kArrows[arrow++ % 4], in_pieces);
        const auto answer = caller.FirstByte(kNoMove + 100ms);
        if (!answer) {
          ++f.unmoved;
          while (true) {
            SendKey(caller, kArrows[arrow++ % 4], false);
            if (const auto moved = caller.FirstByte(kNoMove + 100ms)) {
              caller.Sends(*moved, kMoveSends);
              break;
            }
          }
          continue;
        }
        f.after[{after, in_pieces}].push_back(Ms(*answer - sent));
        caller.Sends(*answer, kMoveSends);
        break;
      }
    }
  }
  // While a tile grows: 40 ms after its sixth frame (the move's seventh send).
  for (int tries = 0; tries < 8; ++tries) {
    SendKey(caller, kArrows[arrow++ % 4], false);
    const auto answer = caller.FirstByte(kNoMove + 100ms);
    if (!answer) continue;
    const std::vector<Clock::time_point> sends = caller.Sends(*answer, 7);
    if (sends.size() != 7) return;
    std::this_thread::sleep_until(sends.back() + 40ms);
    const Clock::time_point sent = Clock::now();
    SendKey(caller, kArrows[arrow++ % 4], false);
    const auto next = caller.FirstByte(1s);
    if (!next) return;
    f.growing_next_byte.push_back(Ms(*next - sent));
    // The rest of this move's sends; the next one is the key's answer.
    caller.Sends(*next, kMoveSends - 7);
    const auto own = caller.FirstByte(kNoMove + 100ms);
    if (!own) {
      ++f.unmoved;
      return;
    }
    f.growing_answer.push_back(Ms(*own - sent));
    return;
  }
}

std::string Summary(const std::vector<double>& v) {
  if (v.empty()) return "(none)";
  char text[96];
  std::snprintf(text, sizeof text, "%.2f ms (%.2f-%.2f, %zu keys)", kavro::bench::Median(v), kavro::bench::Min(v),
                kavro::bench::Max(v), v.size());
  return text;
}

}  // namespace

int main(int argc, char* argv[]) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr, "usage: first_key [--door PATH] [--rounds N] [--after MS,MS,...]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  Figures f;
  for (int round = 0; round < o.rounds; ++round) Round(o, f, round);

  std::printf("door %s, %d rounds, TCP on loopback, kernel defaults (Nagle, delayed ACKs)\n", o.door.c_str(), o.rounds);
  std::printf(
      "| key sent after the screen's last byte | whole key: first byte, median (min-max) | "
      "in three sends (ESC, [, letter) |\n| --- | --- | --- |\n");
  for (const int after : o.after_ms) {
    std::printf("| %d ms | %s | %s |\n", after, Summary(f.after[{after, false}]).c_str(),
                Summary(f.after[{after, true}]).c_str());
  }
  std::printf(
      "\nkey sent 40 ms after the 6th of a growing tile's 11 frames: next byte (the next frame) %s; "
      "the key's own answer %s\n",
      Summary(f.growing_next_byte).c_str(), Summary(f.growing_answer).c_str());
  std::printf("keys that moved nothing (not counted): %d\n", f.unmoved);
  return 0;
}
