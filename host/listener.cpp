#include "host/listener.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace kavro::host {

namespace {

// The longest accept queue the system allows: callers who connect at once
// all wait there until the host takes them.
int ListenBacklog() {
  int backlog = SOMAXCONN;
  std::ifstream limit("/proc/sys/net/core/somaxconn");
  int system = 0;
  if (limit >> system && system > backlog) backlog = system;
  return backlog;
}

}  // namespace

platform::FileDescriptor Listen(int port, int& bound_port) {
  platform::FileDescriptor fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int one = 1;
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd.get(), ListenBacklog()) != 0 ||
      getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::fprintf(stderr, "door_host: cannot listen on 127.0.0.1:%d: %s\n", port, std::strerror(errno));
    std::exit(1);
  }
  bound_port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace kavro::host
