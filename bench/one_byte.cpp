// The least a door can do on its node: write one byte to the socket named by
// -S<fd>, and end. It uses nothing of the C++ library and links against the C
// library alone (see CMakeLists.txt), so it starts as a one-byte C program
// does: the start-up baseline of bench/node_cost.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "-S", 2) == 0) {
      const int fd = atoi(argv[i] + 2);
      if (write(fd, "x", 1) != 1) return 1;
    }
  }
  return 0;
}
