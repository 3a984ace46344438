// lock_holder: one side of the shared-directory lock as the door takes it (an
// open-file-description write lock on the lock file, waited for), for the
// dfs rig's cut-off measurement.
//
//   lock_holder hold LOCKFILE   takes the lock, prints "held", then for each
//                               line "write FILE" on standard input writes
//                               and fsyncs FILE and prints "wrote FILE: ok"
//                               or the error; ends at the end of its input
//   lock_holder wait LOCKFILE   waits for the lock and prints "got it after
//                               S s", S the seconds it waited

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

int Lock(const char* path) {
  const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::printf("cannot open %s: %s\n", path, std::strerror(errno));
    return -1;
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  while (fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
    if (errno == EINTR) continue;
    std::printf("cannot lock %s: %s\n", path, std::strerror(errno));
    return -1;
  }
  return fd;
}

std::string WriteFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::strerror(errno);
  const char text[] = "written after the heal\n";
  std::string result = "ok";
  if (write(fd, text, sizeof text - 1) != static_cast<ssize_t>(sizeof text - 1) || fsync(fd) != 0) {
    result = std::strerror(errno);
  }
  if (close(fd) != 0 && result == "ok") result = std::strerror(errno);
  return result;
}

}  // namespace

int main(int argc, char* argv[]) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s hold|wait LOCKFILE\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const auto start = std::chrono::steady_clock::now();
  if (Lock(argv[2]) < 0) return 1;
  if (mode == "wait") {
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
    std::printf("got it after %.1f s\n", waited.count());
    return 0;
  }
  std::printf("held\n");
  for (std::string line; std::getline(std::cin, line);) {
    if (line.rfind("write ", 0) == 0) {
      const std::string file = line.substr(6);
      std::printf("wrote %s: %s\n", file.c_str(), WriteFile(file).c_str());
    }
  }
  return 0;
}
