// board_standin: a board written in C or C++ as far as a door sees it: it
// accepts one telnet caller, writes the node's DOOR32.SYS with the live
// socket's number in it (left open across the exec, as these boards leave
// it), starts the door entry with the board's own arguments and, on a pty
// that is the door's controlling terminal, relays pty and socket both ways
// until the door has ended. The boards' own telnet handling and character
// translation are left out: the tests' callers send no telnet commands and
// read what the door sends.
//
// board_standin KIND ENTRY TEMP_DIR
//   magicka-stdio   ENTRY NODE SOCKET on a pty; DOOR32.SYS in TEMP_DIR/node1/
//                   (LF line ends) of comm type 2 and the socket
//   magicka-socket  ENTRY NODE SOCKET with the socket inherited, no pty; the
//                   door has the caller to itself while the board waits
//   envy            ENTRY NODE on a pty; DOOR32.SYS in TEMP_DIR/node1/ of
//                   comm type 0 and the socket
//   codes           ENTRY 1 DROPFILE on a pty, the board's codes for the node
//                   and the drop file put in; DOOR32.SYS in TEMP_DIR/node1/ of
//                   comm type 2 and the socket
// Prints "listening PORT" once it listens and "node 1: door exited with code
// C" (or "signal S") at the end.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/programs/board_io.h"

namespace {

using kavro::test::WriteAll;

// Socket to pty and pty to socket until the pty's last holder (the door) is
// gone; a caller who hangs up hangs the pty up.
void Relay(int master, int caller) {
  bool caller_open = true;
  for (;;) {
    pollfd fds[2] = {{master, POLLIN, 0}, {caller_open ? caller : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    char buffer[4096];
    if (fds[0].revents != 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return;  // EIO: every slave handle is closed
      // A caller who hung up gets nothing more; the door's end is still read.
      if (caller_open && !WriteAll(caller, buffer, static_cast<std::size_t>(n))) caller_open = false;
    }
    if (fds[1].revents != 0) {
      const ssize_t n = read(caller, buffer, sizeof buffer);
      if (n > 0) {
        WriteAll(master, buffer, static_cast<std::size_t>(n));
      } else {
        return;
      }
    }
  }
}

struct Kind {
  std::string_view name;
  int comm_type;
  std::string_view line_end;
  bool pty;
};

constexpr Kind kKinds[] = {
    {"magicka-stdio", 2, "\n", true},
    {"magicka-socket", 2, "\n", false},
    {"envy", 0, "\r\n", true},
    {"codes", 2, "\r\n", true},
};

void WriteDropFile(const std::string& path, const Kind& kind, int socket) {
  const std::vector<std::string> lines = {std::to_string(kind.comm_type),
                                          std::to_string(socket),
                                          "38400",
                                          "Test Board",
                                          "1",
                                          "Test Caller",
                                          "tc",
                                          "20",
                                          "60",
                                          "1",
                                          "1"};
  std::ofstream out(path, std::ios::binary);
  for (const std::string& line : lines) out << line << kind.line_end;
}

}  // namespace

int main(int argc, char* argv[]) {
  const Kind* kind = nullptr;
  for (const Kind& k : kKinds) {
    if (argc == 4 && k.name == argv[1]) kind = &k;
  }
  if (kind == nullptr) {
    std::fprintf(stderr, "usage: %s magicka-stdio|magicka-socket|envy|codes ENTRY TEMP_DIR\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const std::string entry = argv[2];
  const std::string node_dir = std::string(argv[3]) + "/node1";
  mkdir(node_dir.c_str(), 0755);
  const bool codes = kind->name == "codes";
  const std::string drop_path = node_dir + (codes ? "/DOOR32.SYS" : "/door32.sys");

  int port = 0;
  const int listener = kavro::test::ListenLoopback(port);
  if (listener < 0) {
    std::perror("listen");
    return 1;
  }
  std::printf("listening %d\n", port);
  std::fflush(stdout);

  // Inheritable, as the board leaves it.
  const int caller = accept(listener, nullptr, nullptr);
  if (caller < 0) {
    std::perror("accept");
    return 1;
  }
  close(listener);
  WriteDropFile(drop_path, *kind, caller);

  // The board's own arguments: the node and the socket, or the node alone,
  // or what its codes stand for.
  std::vector<std::string> args = {entry, "1"};
  if (kind->name.starts_with("magicka")) args.push_back(std::to_string(caller));
  if (codes) args.push_back(drop_path);
  std::vector<char*> argv_door;
  for (std::string& a : args) argv_door.push_back(a.data());
  argv_door.push_back(nullptr);

  int master = -1;
  const pid_t pid = kind->pty ? forkpty(&master, nullptr, nullptr, nullptr) : fork();
  if (pid < 0) {
    std::perror("fork");
    return 1;
  }
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    if (!kind->pty) {
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
    }
    execvp(argv_door[0], argv_door.data());
    _exit(127);
  }
  if (kind->pty) {
    Relay(master, caller);
    // A caller gone hangs the door's terminal up; a door gone has closed it.
    close(master);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    std::printf("node 1: door exited with code %d\n", WEXITSTATUS(status));
  } else {
    std::printf("node 1: door exited with signal %d\n", WTERMSIG(status));
  }
  close(caller);
  return 0;
}
