// What the character-set question costs behind a board: the time from the
// door's start to its first screen (the title and the menu line, up to the
// first pause of the title's animation) for a caller behind a relay, with
// the question asked and answered, beside the same with -C (no question).
//
// The board is this program: it accepts the caller's TCP connection and
// starts the door in stdio mode (-X, a DOOR32.SYS of comm type 2 and handle
// -1) on a pty, as most boards do, or with its standard input and output a
// TCP connection to the board (--link socket, as ENiGMA's io: socket through
// kavro-enigma-socket.sh); then it relays both ways. Every TCP socket keeps
// the kernel's defaults (Nagle on), and the caller delays its
// acknowledgements (TCP_QUICKACK off, set again after every read), as a
// caller's machine does once a connection is under way. The caller answers
// the question as a code page 437 terminal does, both answers in one send,
// so the door draws the same bytes with and without -C.
//
// With --answers apart the two answers go in two sends, as a terminal that
// writes each answer as it makes it, read by its telnet client one at a time.
//
//   question_relay [--door PATH] [--runs N] [--link pty|socket] [--answers together|apart]

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

struct Options {
  std::string door;
  int runs = 15;
  bool socket_link = false;
  bool answers_apart = false;
};

bool ParseOptions(int argc, char* argv[], Options& o) {
  o.door = kavro::bench::BesideSelf("kavro");
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const std::string v = argv[i + 1];
    if (a == "--door") {
      o.door = v;
    } else if (a == "--runs") {
      o.runs = std::max(1, std::atoi(v.c_str()));
    } else if (a == "--link" && (v == "pty" || v == "socket")) {
      o.socket_link = v == "socket";
    } else if (a == "--answers" && (v == "together" || v == "apart")) {
      o.answers_apart = v == "apart";
    } else {
      return false;
    }
  }
  return argc % 2 == 1;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

using kavro::test::WriteAll;

// A listening TCP socket on loopback and its port.
int Listen(int& port) {
  const int fd = kavro::test::ListenLoopback(port);
  if (fd < 0) {
    std::perror("listen");
    std::exit(1);
  }
  return fd;
}

int Connect(int port) {
  const int fd = kavro::test::ConnectLoopback(port);
  if (fd < 0) {
    std::perror("connect");
    std::exit(1);
  }
  return fd;
}

void DelayAcks(int fd) {
  const int off = 0;
  setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &off, sizeof off);
}

// The board's relay between the caller's connection and the door's side,
// until either ends.
void Relay(int door_side, int caller, const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd fds[2] = {{door_side, POLLIN, 0}, {caller, POLLIN, 0}};
    if (poll(fds, 2, 50) <= 0) continue;
    char buffer[65536];  // as much as is there, as a Node.js board reads
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0 || !WriteAll(i == 0 ? caller : door_side, buffer, static_cast<std::size_t>(n))) return;
    }
  }
}

// One run: the door's start to the caller's having the first screen.
std::optional<double> Run(const Options& o, bool ask) {
  kavro::bench::DoorDir dir;
  const std::string drop = dir.str() + "/DOOR32.SYS";
  std::ofstream(drop, std::ios::binary)
      << "2\r\n-1\r\n38400\r\nBench Board\r\n1\r\nBench Caller\r\nbc\r\n20\r\n60\r\n1\r\n1\r\n";
  int caller_port = 0;
  const int listener = Listen(caller_port);
  const int caller = Connect(caller_port);
  const int board_side = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  DelayAcks(caller);

  std::vector<std::string> args = {o.door, "-X", "-D" + drop};
  if (!ask) args.emplace_back("-C");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int door_side = -1;
  int door_port = 0;
  const int door_listener = o.socket_link ? Listen(door_port) : -1;
  const Clock::time_point start = Clock::now();
  pid_t pid = -1;
  if (o.socket_link) {
    pid = fork();
    if (pid == 0) {
      const int link = Connect(door_port);
      dup2(link, 0);
      dup2(link, 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      if (chdir(dir.str().c_str()) != 0) _exit(126);
      execv(argv[0], argv.data());
      _exit(127);
    }
    door_side = accept4(door_listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(door_listener);
  } else {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    pid = forkpty(&door_side, nullptr, nullptr, &size);
    if (pid == 0) {
      if (chdir(dir.str().c_str()) != 0) _exit(126);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  std::atomic<bool> stop = false;
  std::thread relay(Relay, door_side, board_side, std::cref(stop));

  // The caller: answers the question as a CP437 terminal, both answers at
  // once, and waits for the first screen's menu line ("...uit" of [Q]uit).
  std::string seen;
  bool answered = !ask;
  std::optional<double> took;
  const Clock::time_point give_up = start + 5s;
  while (Clock::now() < give_up) {
    pollfd p{caller, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[8192];
    const ssize_t n = read(caller, buffer, sizeof buffer);
    if (n <= 0) break;
    DelayAcks(caller);
    seen.append(buffer, static_cast<std::size_t>(n));
    if (!answered && seen.find("\x1b[6n\xc3\xa7\x1b[6n") != std::string::npos) {
      answered = true;
      if (o.answers_apart) {
        WriteAll(caller, "\x1b[1;1R", 6);
        WriteAll(caller, "\x1b[1;3R", 6);
      } else {
        WriteAll(caller, "\x1b[1;1R\x1b[1;3R", 12);
      }
    }
    if (seen.find("uit") != std::string::npos) {
      took = Ms(Clock::now() - start);
      break;
    }
  }
  stop = true;
  relay.join();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(door_side);
  close(board_side);
  close(caller);
  return took;
}

}  // namespace

int main(int argc, char* argv[]) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: question_relay [--door PATH] [--runs N] [--link pty|socket] [--answers together|apart]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  std::vector<double> asked;
  std::vector<double> told;
  int failures = 0;
  // Taking turns, so that the machine's load falls on both alike.
  for (int run = 0; run < o.runs; ++run) {
    for (const bool ask : {true, false}) {
      const std::optional<double> took = Run(o, ask);
      if (!took) {
        ++failures;
        continue;
      }
      (ask ? asked : told).push_back(*took);
    }
  }
  std::printf("door %s on %s behind a relay, answers %s, %d runs each\n", o.door.c_str(),
              o.socket_link ? "a TCP socket" : "a pty", o.answers_apart ? "in two sends" : "in one send", o.runs);
  std::printf("| start to first screen | median | min-max |\n| --- | --- | --- |\n");
  std::printf("| asked, answered | %.2f ms | %.2f-%.2f ms |\n", kavro::bench::Median(asked), kavro::bench::Min(asked),
              kavro::bench::Max(asked));
  std::printf("| -C | %.2f ms | %.2f-%.2f ms |\n", kavro::bench::Median(told), kavro::bench::Min(told),
              kavro::bench::Max(told));
  std::printf("the question costs %.2f ms (medians); runs without a first screen: %d\n",
              kavro::bench::Median(asked) - kavro::bench::Median(told), failures);
  return failures == 0 ? 0 : 1;
}
