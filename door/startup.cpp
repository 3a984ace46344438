/*
 * Takes a door run from the command line to a ready screen, and ends it again. DoorStartUp reads
 * the options, picks one source for the run's details (local login, fixed handle, socket with
 * node, or drop file) and leaves them in DoorDropInfo and DoorState, which the other functions
 * read. A local run returns once the clock is set; a remote one goes on to open the connection,
 * register the exit handler and set the text window. Usage, an unusable drop file and a missing
 * carrier end the process inside the call.
 */
#include "door/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <initializer_list>
#include <optional>
#include <string>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "door/drop_files.h"
#include "door/line_input.h"
#include "door/output.h"
#include "door/platform/clock.h"
#include "door/platform/console.h"
#include "door/platform/console_renderer.h"
#include "door/platform/keyboard.h"
#include "door/platform/signals.h"
#include "door/records.h"
#include "door/socket_transport.h"
#include "door/text_codes.h"

namespace kavro::door {
namespace {

namespace console = platform::console;
namespace renderer = platform::renderer;

constexpr platform::Millis kMessageMs = 2500;

std::string program_path;         // argv[0] as DoorStartUp was given it
bool exit_handler_registered = false;

// A decimal integer, optionally signed, the whole text and nothing else.
std::optional<std::int32_t> DecimalValue(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

char OptionLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Does not return. Present has to come before the sleep, or the lines would sit in the cells
// unseen for the 2.5 seconds.
void ShowLocalLinesAndEnd(std::initializer_list<std::string_view> lines) {
  console::ClearWindow();
  for (std::string_view line : lines) console::WriteLine(line);
  renderer::Present();
  platform::SleepMs(kMessageMs);
  std::exit(0);
}

// The error_code form makes a path that cannot be examined count as missing instead of throwing; a
// directory is not a regular file and gives false too.
bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The first name that the whole path contains decides the format.
bool ReadDropFile(const std::string& path) {
  if (!FileExists(path)) return false;
  // Directory names take part in the match and the order settles ties: "/DORINFO/INFO.1" goes to
  // ReadDorinfoDef, not to ReadInfoFile.
  if (ContainsNoCase(path, "DOOR32.SYS")) {
    ReadDoor32Sys(path);
  } else if (ContainsNoCase(path, "DOOR.SYS")) {
    ReadDoorSys(path);
  } else if (ContainsNoCase(path, "DORINFO")) {
    ReadDorinfoDef(path);
  } else if (ContainsNoCase(path, "INFO.")) {
    ReadInfoFile(path);
  } else {
    return false;
  }
  // True says that a reader was called, not what it found in the file.
  return true;
}

// The exit handler is registered once per process; a later remote start-up
// (tests) reuses it.
extern "C" void RunDoorExitHandler() { DoorExitHandler(); }

}  // namespace

void DoorStartUp(int argc, char* argv[]) {
  platform::InstallSignalHandlers();
  platform::keyboard::Open();
  // Kept before any hook runs, because the login and usage screens ask DoorProgramName for it.
  if (argc > 0 && argv[0] != nullptr) program_path = argv[0];

  std::string drop_path;
  // Stays true unless ?, D, S or W appears, so -N, -X and -Z alone still give a local run.
  bool local = true;
  std::int32_t node = 0;
  std::int32_t socket = -1;
  bool w_flag = false;
  DoorState.CommDisabled = false;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i] ? argv[i] : "";
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) continue;
    const char letter = OptionLetter(arg[1]);
    const std::string value(arg.substr(2));
    switch (letter) {
      // Only rules out a local run. With no other source given, the chain below reaches the empty
      // drop path and shows the usage.
      case '?': local = false; break;
      case 'D': local = false; drop_path = value; break;
      case 'N': node = DecimalValue(value).value_or(0); break;
      case 'S': local = false; socket = DecimalValue(value).value_or(-1); break;
      case 'W': local = false; w_flag = true; break;
      case 'X': DoorState.CommDisabled = true; break;
      case 'Z': DoorState.LocalInput = false; break;
      default:
        // The hook runs in the middle of parsing, before DoorDropInfo is filled and before the
        // output is chosen.
        if (DoorState.OnOption) DoorState.OnOption(letter, value);
        break;
    }
  }

  // In stdio mode the caller sits on our standard input and output.
  if (DoorState.CommDisabled) renderer::UseCallerOnStdio();
  // Does nothing under -X, so the choice just made stands. The branches call it before they draw;
  // the drop-file branch must wait until the file has been read.
  const auto use_sysop_terminal = [] {
    if (!DoorState.CommDisabled) renderer::UseHostTerminal();
  };

  if (local) {
    use_sysop_terminal();
    DoorDropInfo.Node = node;
    if (DoorState.OnLocalLogin) {
      DoorState.OnLocalLogin();
      // Wipes the login screen, so the door starts on an empty one.
      DoorClrScr();
    }
  } else if (w_flag) {
    use_sysop_terminal();
    DoorDropInfo.CommHandle = 1;
    DoorDropInfo.CommType = 3;
  } else if (socket >= 0 && node >= 1) {
    // Both numbers are needed: "-N1 -S1000" gives handle 1000 on node 1, while "-S1000" alone
    // falls through to the drop path and, without one, to the usage.
    use_sysop_terminal();
    DoorDropInfo.CommHandle = socket;
    DoorDropInfo.CommType = 2;
    DoorDropInfo.Node = node;
  } else if (drop_path.empty()) {
    use_sysop_terminal();
    if (DoorState.OnUsage) DoorState.OnUsage();
    // Reached when no usage hook is set or the hook returns; DoorShowUsage ends the process
    // itself.
    std::exit(0);
  } else {
    if (!ReadDropFile(drop_path)) {
      use_sysop_terminal();
      ShowLocalLinesAndEnd({"", "  Drop File Does Not Exist Or Is Not Supported:",
                            "  " + drop_path, ""});
    }
    // A BBS that starts a door locally from a drop file joins the caller to
    // our standard input and output.
    if (DoorDropInfo.CommType == 0) {
      renderer::UseCallerOnStdio();
    } else {
      use_sysop_terminal();
    }
  }

  // One reading serves both times, so they start out equal.
  const DateTime now = platform::NowMs();
  DoorState.LastKeyTime = now;
  DoorState.RunStart = now;

  // Local runs stop here: no connection, exit handler, active checks or reduced window.
  if (DoorLocal()) return;

  if (!DoorOpenComm()) ShowLocalLinesAndEnd({"", "  No Carrier Detected", ""});

  // atexit order runs it before the kit's finalisation and before every
  // handler registered earlier.
  if (!exit_handler_registered) {
    exit_handler_registered = true;
    std::atexit(RunDoorExitHandler);
  }

  DoorState.ChecksActive = true;
  DoorState.LastCheckTime = 0;
  DoorClrScr();
  // Keeps the last row outside the window, so scrolling text cannot move the status line that
  // DoorStatusLine writes there.
  console::SetWindow(1, 1, console::kColumns, console::kRows - 1);
  renderer::Present();
}

void DoorShutDown() { DoorCloseComm(false); }

void DoorCloseComm(bool shutdown) {
  // Local runs and stdio mode work without an attached socket, so there is nothing to close.
  if (!DoorLocal() && !DoorState.CommDisabled) SocketClose(shutdown);
}

bool DoorOpenComm() {
  if (DoorDropInfo.CommHandle == 0 || DoorDropInfo.CommType == 0 || DoorState.CommDisabled) {
    // True here means that the run may go on without a socket, not that a connection was tested.
    return true;
  }
  SocketAttach(DoorDropInfo.CommHandle);
  // A number that is no descriptor we inherited can never carry a caller;
  // better said at once than after five minutes of "idle" silence.
  return SocketConnected() && fcntl(DoorDropInfo.CommHandle, F_GETFD) != -1;
}

void DoorExitHandler() {
  // These go out before the close below, while the connection can still carry them. 255 exceeds
  // the screen's rows and columns, so the cursor's present position need not be known.
  DoorTextAttr(7);
  DoorCursorDown(255);
  DoorCursorLeft(255);
  if (!DoorLocal() && !DoorState.CommDisabled) DoorCloseComm(false);
  renderer::Present();
}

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
  // An empty answer brings the prompt back; the loop ends only with a name.
  while (name.empty()) {
    DoorWrite("  |0AName or handle |0F:|07 ");
    name = DoorInputLine("SYSOP", "qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM ", 0, 40,
                         40, 0x1F);
  }
  // The login asks for a single name, so both fields get it.
  DoorDropInfo.RealName = name;
  DoorDropInfo.Alias = name;
}

void DoorShowUsage() {
  const std::string exe = DoorProgramName();
  console::ClearWindow();
  // A braced list in a range-for needs one element type, hence the explicit std::string around the
  // plain literals.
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
  renderer::Present();
  std::exit(0);
}

std::string DoorProgramName() {
  std::string path = program_path;
  // Without argv[0] the kernel's link to the running executable is used. If that cannot be read,
  // the path stays empty and so does the returned name.
  if (path.empty()) {
    std::error_code ec;
    path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  }
  const std::size_t slash = path.find_last_of('/');
  // "/opt/door/run" gives "run"; a path without a slash is returned whole.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace kavro::door
