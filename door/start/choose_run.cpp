/*
 * Turns the parsed options into one kind of run and then puts that run in place. DecideRunKind
 * picks the kind from the options alone; ApplyRunKind fills DoorDropInfo from the options or a
 * drop file and chooses who gets the terminal. The usage and failed drop-file paths end the
 * process, so a return from ApplyRunKind means that the run goes on.
 */
#include "door/start/choose_run.h"

#include <cstdlib>
#include <string>

#include "door/output/output.h"
#include "door/platform/console_renderer.h"
#include "door/platform/file_io.h"
#include "door/platform/keyboard.h"
#include "door/run/door_records.h"
#include "door/run/run_log.h"
#include "door/screen/text_codes.h"
#include "door/start/drop_files.h"
#include "door/start/goodbye.h"

namespace kavro::door {
namespace {

namespace renderer = platform::renderer;

// The first name that the whole path contains decides the format.
bool ReadDropFile(const std::string& path) {
  if (path.empty() || !platform::FileExists(path)) return false;
  if (ContainsNoCase(path, "DOOR32.SYS")) {
    ReadDoor32Sys(path);
  } else if (ContainsNoCase(path, "DOOR.SYS")) {
    ReadDoorSys(path);
  } else if (ContainsNoCase(path, "DORINFO")) {
    ReadDorinfoDef(path);
  } else if (ContainsNoCase(path, "INFO.")) {
    ReadInfoFile(path);
  } else {
    // An existing file of an unknown name is refused like a missing one, so the caller has one
    // message for both.
    return false;
  }
  return true;
}

// The sysop's terminal shows the caller's screen, unless stdio mode has
// already given standard output to the caller.
void UseSysopTerminal() {
  if (!DoorState.CommDisabled) renderer::UseHostTerminal();
}

}  // namespace

void PutCallerOnStdio(const StartOptions& options) {
  renderer::UseCallerOnStdio(options.caller_utf8);
  platform::keyboard::UseCallerKeys();
  if (options.caller_utf8) platform::keyboard::UseUtf8Keys();
}

// "-S1000 -N1" gives kSocket. "-S1000" alone clears local but leaves node at 0, so with no drop
// path it ends as kUsage.
RunKind DecideRunKind(const StartOptions& options) {
  if (options.local) return RunKind::kLocal;
  if (options.w_flag) return RunKind::kWFlag;
  if (options.socket >= 0 && options.node >= 1) return RunKind::kSocket;
  if (options.drop_path.empty()) return RunKind::kUsage;
  return RunKind::kDropFile;
}

void ApplyRunKind(RunKind kind, const StartOptions& options) {
  switch (kind) {
    case RunKind::kLocal:
      UseSysopTerminal();
      // Set before the login hook runs, because the default login prints the node in its heading.
      DoorDropInfo.Node = options.node;
      if (DoorState.OnLocalLogin) {
        DoorState.OnLocalLogin();
        DoorClrScr();
      }
      return;
    case RunKind::kWFlag:
      UseSysopTerminal();
      DoorDropInfo.CommHandle = 1;
      DoorDropInfo.CommType = 3;
      return;
    case RunKind::kSocket:
      UseSysopTerminal();
      DoorDropInfo.CommHandle = options.socket;
      DoorDropInfo.CommType = 2;
      DoorDropInfo.Node = options.node;
      return;
    case RunKind::kUsage:
      // Noted before the hook, since the default OnUsage exits by itself; the exit below serves a
      // hook that returns or none at all.
      DoorNoteRunEnd(RunEnd::kUsage);
      UseSysopTerminal();
      if (DoorState.OnUsage) DoorState.OnUsage();
      std::exit(0);
    case RunKind::kDropFile:
      if (!ReadDropFile(options.drop_path)) {
        DoorNoteRunEnd(RunEnd::kError, "Drop File Does Not Exist Or Is Not Supported: " + options.drop_path);
        UseSysopTerminal();
        DoorEndWithGoodbye(GoodbyeScreens::kLocalOnly,
                           {"", "  Drop File Does Not Exist Or Is Not Supported:", "  " + options.drop_path, ""});
      }
      // A BBS that starts a door locally from a drop file joins the caller to
      // our standard input and output.
      if (DoorDropInfo.CommType == 0) {
        // Depends on the CommType the reader has just stored: a DOOR32.SYS whose first line is 0
        // comes here, one with 2 (telnet) does not.
        PutCallerOnStdio(options);
      } else {
        UseSysopTerminal();
      }
      return;
  }
}

}  // namespace kavro::door
