// socket_writing_board: a C board's stdio door entry, as far as a door sees
// it. It accepts one telnet caller, writes the node's DOOR32.SYS with comm
// type 2 and the live socket's number (such boards write it for their stdio
// doors too, and leave the socket open across the exec), runs the door entry
// on a pty that is its controlling terminal, and relays pty and socket both
// ways until the door has ended.
//
// socket_writing_board ENTRY NODE_DIR: ENTRY is run as `ENTRY 1 DROPFILE`.
// Prints "listening PORT" once it accepts and "node 1: door exited with code
// C" (or "signal S") at the end.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// To the caller's socket without SIGPIPE (a caller who hangs up is EPIPE),
// or to the pty master.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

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

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ENTRY NODE_DIR\n", argv[0]);
    return 2;
  }
  const std::string entry = argv[1];
  const std::string drop_path = std::string(argv[2]) + "/DOOR32.SYS";

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("listen");
    return 1;
  }
  std::printf("listening %d\n", ntohs(address.sin_port));
  std::fflush(stdout);

  // Inheritable, as the board leaves it.
  const int caller = accept(listener, nullptr, nullptr);
  if (caller < 0) {
    std::perror("accept");
    return 1;
  }
  close(listener);
  std::ofstream(drop_path, std::ios::binary)
      << "2\r\n"
      << caller << "\r\n38400\r\nTest Board\r\n1\r\nTest Caller\r\ntc\r\n20\r\n60\r\n1\r\n1\r\n";

  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) {
    std::perror("forkpty");
    return 1;
  }
  if (pid == 0) {
    execl(entry.c_str(), entry.c_str(), "1", drop_path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  Relay(master, caller);
  // A caller gone hangs the door's terminal up; a door gone has closed it.
  close(master);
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
