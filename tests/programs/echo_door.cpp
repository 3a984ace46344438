// echo_door: the smallest door there is. It starts like any door, then
// answers every key with "<code>" (an "x" after the code for an extended
// key) until Q. Tests and the idle-wait benchmark run it as a child process.
//
// With KAVRO_CONSOLE_DUMP=path it writes the local console's 25 rows to that
// file when the process ends, however it ends, so a test can see what the
// sysop was shown.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/input/keys.h"
#include "door/output/output.h"
#include "door/run/door_records.h"
#include "door/start/startup.h"
#include "door/terminal/console.h"

namespace {

namespace console = kavro::terminal::console;

std::string dump_path;

void DumpConsole() {
  std::FILE* f = std::fopen(dump_path.c_str(), "wb");
  if (!f) return;
  for (int row = 1; row <= console::kRows; ++row) {
    std::string line;
    for (int col = 1; col <= console::kColumns; ++col) {
      line.push_back(static_cast<char>(console::CellAt(col, row).ch));
    }
    line.erase(line.find_last_not_of(' ') + 1);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), f);
  }
  std::fclose(f);
}

}  // namespace

int main(int argc, char* argv[]) {
  using namespace kavro::door;
  if (const char* path = std::getenv("KAVRO_CONSOLE_DUMP")) {
    dump_path = path;
    std::atexit(DumpConsole);  // registered first, so it runs after the door's exit handler
  }
  DoorStartUp(argc, argv);
  DoorWriteLn("ECHO DOOR READY \xFE " + DoorDropInfo.RealName);
  for (;;) {
    const std::uint8_t key = DoorReadKey();
    if (key == 'Q' || key == 'q') break;
    DoorWrite("<" + std::to_string(key) + (DoorState.LastKeyExtended ? "x>" : ">"));
  }
  DoorWriteLn("BYE");
  DoorShutDown();
  return 0;
}
