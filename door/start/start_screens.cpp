#include "door/start/start_screens.h"

#include <cstdlib>
#include <string>

#include "door/input/line_input.h"
#include "door/output/output.h"
#include "door/terminal/console.h"
#include "door/platform/console_renderer.h"
#include "door/records.h"
#include "door/start/safe_name.h"
#include "door/start/startup.h"

namespace kavro::door {

namespace console = terminal::console;

void DoorLocalLogin() {
  DoorTextAttr(7);
  DoorClrScr();
  DoorWriteLn();
  DoorWriteLn();
  DoorWriteLn("  |1F  LOCAL LOGIN - FOR NODE " + std::to_string(DoorDropInfo.Node) + "|07");
  DoorWriteLn();
  DoorWriteLn();
  DoorWriteLn("  |09Run " + DoorProgramName() + " /? for command-line usage help|07");
  DoorWriteLn();
  std::string name;
  while (name.empty()) {
    DoorWrite("  |0AName or handle |0F:|07 ");
    name = DoorInputLine("SYSOP", "qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM ", 0, 40,
                         40, 0x1F);
  }
  DoorDropInfo.RealName = SafeCallerName(name);
  DoorDropInfo.Alias = DoorDropInfo.RealName;
}

void DoorShowUsage() {
  const std::string exe = DoorProgramName();
  console::ClearWindow();
  for (const std::string& line : {
           std::string(),
           " USAGE: " + exe + " <PARAMETERS>",
           std::string(),
           std::string(" Load settings from a dropfile (DOOR32.SYS, DOOR.SYS, DORINFO*.DEF or INFO.*)"),
           std::string("  -D         PATH\\FILENAME OF DROPFILE"),
           " Example: " + exe + " -DC:\\BBS\\NODE1\\DOOR32.SYS",
           std::string(),
           std::string(" Pass settings on command-line"),
           std::string("  -N         NODE NUMBER"),
           std::string("  -S         SOCKET HANDLE"),
           " Example: " + exe + " -N1 -S1000",
           std::string(),
           std::string(" Run in local mode"),
           std::string("  -L         LOCAL MODE"),
           " Example: " + exe + " -L",
           std::string(),
           std::string(" Optional parameters"),
           std::string("  -X         DISABLE COMM ROUTINES (STDIO MODE)"),
           std::string("  -Z         DISABLE LOCAL INPUT"),
           std::string(),
       }) {
    console::WriteLine(line);
  }
  platform::renderer::Present();
  std::exit(0);
}

}  // namespace kavro::door
