// descriptor_list_door: a door that writes every descriptor it was started
// with (number and what it is, a socket with its send buffer) to the file
// KAVRO_FD_LIST names, one a line, then ends with 0. The host's tests see
// with it what a door inherits. It answers --version, as the host asks
// every door at its start.

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

int main(int argc, char* argv[]) {
  if (argc > 1 && std::string_view(argv[1]) == "--version") {
    std::puts("descriptor_list_door 1");
    return 0;
  }
  const char* path = std::getenv("KAVRO_FD_LIST");
  if (path == nullptr) return 2;
  std::string out;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 2;
  const int own = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd == own) continue;
    char target[512] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    out += std::to_string(fd) + " " + (n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?");
    int sndbuf = 0;
    socklen_t len = sizeof sndbuf;
    if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, &len) == 0) out += ",sndbuf=" + std::to_string(sndbuf);
    out += "\n";
  }
  closedir(dir);
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return 2;
  std::fputs(out.c_str(), f);
  std::fclose(f);
  return 0;
}
