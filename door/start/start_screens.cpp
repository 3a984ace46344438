/*
 * Draws the local login and the usage text. The login goes through the door's output and leaves
 * its answer in DoorDropInfo; the usage goes to the console window or to standard output and never
 * touches the record. DoorUsageLines is the one source of the usage wording, so the drawn and the
 * plain form stay alike.
 */
#include "door/start/start_screens.h"

#include <cstdlib>
#include <string>

#include "door/dialogs/line_input.h"
#include "door/output/output.h"
#include "door/platform/console_renderer.h"
#include "door/platform/file_io.h"
#include "door/run/door_records.h"
#include "door/start/safe_name.h"
#include "door/start/startup.h"
#include "door/terminal/console.h"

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
  // An empty answer brings the prompt again, so the record never gets an empty name from here.
  while (name.empty()) {
    DoorWrite("  |0AName or handle |0F:|07 ");
    name = DoorInputLine("SYSOP", "qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM ", 0, 40, 40, 0x1F);
  }
  DoorDropInfo.RealName = SafeCallerName(name);
  // One answer serves as both names, copied after the cleaning so that the two are identical.
  DoorDropInfo.Alias = DoorDropInfo.RealName;
}

std::vector<std::string> DoorUsageLines(const std::string& exe) {
  return {
      std::string(),
      " USAGE: " + exe + " <PARAMETERS>",
      std::string(),
      " Load settings from a dropfile (DOOR32.SYS, DOOR.SYS, DORINFO*.DEF or INFO.*)",
      "  -D         PATH/FILENAME OF DROPFILE",
      " Example: " + exe + " -D/bbs/node1/door32.sys",
      std::string(),
      " Pass settings on command-line",
      "  -N         NODE NUMBER",
      "  -S         SOCKET HANDLE",
      " Example: " + exe + " -N1 -S1000",
      std::string(),
      " Run in local mode",
      "  -L         LOCAL MODE",
      " Example: " + exe + " -L",
      std::string(),
      " Optional parameters",
      "  -X         DISABLE COMM ROUTINES (STDIO MODE)",
      "  -Z         DISABLE LOCAL INPUT",
      "  -U         CALLER'S TERMINAL READS AND SENDS UTF-8",
      "  -C         CALLER'S TERMINAL READS CP437: DO NOT ASK IT",
      "  -P         PLAIN SOCKET: THE BBS DOES THE TELNET",
      "  --help     THIS TEXT        --version  THE VERSION",
  };
}

void DoorWriteUsageText() {
  std::string text;
  // Joined into one string first, so the whole text goes to descriptor 1 in a single WriteAll
  // call.
  for (const std::string& line : DoorUsageLines(DoorProgramName())) text += line + "\n";
  platform::WriteAll(1, text);
}

void DoorShowUsage() {
  console::ClearWindow();
  for (const std::string& line : DoorUsageLines(DoorProgramName())) console::WriteLine(line);
  // With a renderer the lines are so far only in the console window, and Present has to show them
  // before the exit. Without one they are written again as plain text.
  if (platform::renderer::Active()) {
    platform::renderer::Present();
  } else {
    DoorWriteUsageText();
  }
  std::exit(0);
}

}  // namespace kavro::door
