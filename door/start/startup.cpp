#include "door/start/startup.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "door/output/output.h"
#include "door/output/output_backpressure.h"
#include "door/platform/clock.h"
#include "door/platform/console_renderer.h"
#include "door/platform/file_io.h"
#include "door/platform/keyboard.h"
#include "door/platform/signals.h"
#include "door/platform/socket.h"
#include "door/run/door_records.h"
#include "door/run/run_log.h"
#include "door/start/caller_charset.h"
#include "door/start/choose_run.h"
#include "door/start/goodbye.h"
#include "door/start/start_options.h"
#include "door/start/start_screens.h"
#include "door/terminal/console.h"
#include "door/transport/socket_transport.h"

namespace kavro::door {
namespace {

namespace console = terminal::console;
namespace renderer = platform::renderer;

struct StartUpState {
  std::string program_path;  // argv[0] as DoorStartUp was given it
};

StartUpState state;

extern "C" void RunDoorExitHandler() { DoorExitHandler(); }

// Once per process; a later remote start-up (tests) reuses it. atexit order
// runs it before the kit's finalisation and before every handler registered
// earlier.
void RegisterExitHandler() { [[maybe_unused]] static const bool registered = (std::atexit(RunDoorExitHandler), true); }

// The settings the command line gives directly, and its other letters to
// the option hook, in their order.
void ApplyOptionSettings(const StartOptions& options) {
  DoorState.CommDisabled = options.comm_disabled;
  if (options.local_input_off) DoorState.LocalInput = false;
  for (const OtherOption& other : options.other) {
    if (DoorState.OnOption) DoorState.OnOption(other.letter, other.value);
  }
  if (options.caller_utf8) SocketUseUtf8();
  if (options.plain_socket) SocketUsePlainStream();
  // In stdio mode the caller sits on our standard input and output.
  if (DoorState.CommDisabled) PutCallerOnStdio(options);
}

// Connection, exit handler, checks, the caller's character set, and row 25
// kept for the status line.
void BeginRemoteRun(const StartOptions& options) {
  if (!DoorOpenComm()) {
    DoorNoteRunEnd(RunEnd::kError, "No Carrier Detected on handle " + std::to_string(DoorDropInfo.CommHandle));
    DoorEndWithGoodbye(GoodbyeScreens::kLocalOnly, {"", "  No Carrier Detected", ""});
  }
  RegisterExitHandler();
  DoorState.ChecksActive = true;
  DoorState.LastCheckTime = 0;
  SettleCallerCharset(options);
  DoorClrScr();
  console::SetWindow(1, 1, console::kColumns, console::kRows - 1);
  // The sysop's terminal shows the cleared screen at once; a caller on
  // standard output gets it with the first screen, in one write (a second
  // small write behind a board's relay waits for the first one's
  // acknowledgement).
  if (!renderer::DrawsForCaller()) renderer::Present();
}

}  // namespace

void DoorStartUp(int argc, char* argv[]) {
  if (argc > 0 && argv[0] != nullptr) state.program_path = argv[0];
  const StartOptions options = ReadStartOptions(argc, argv);
  // Asked of the program, not of a door run: answered on standard output
  // before anything touches the terminal.
  if (options.help) {
    DoorWriteUsageText();
    std::exit(0);
  }
  if (options.version) {
    platform::WriteAll(1, DoorProgramName() + " " + DoorState.ProgramVersion + "\n");
    std::exit(0);
  }

  DoorFlushBeforeWaits();
  platform::InstallSignalHandlers();
  platform::keyboard::Open();
  DoorCallerWaitReset();
  DoorRunLogBegin(DoorProgramName());

  // A caller who cannot take more, on the socket or on standard output, is
  // waited for with the checks going.
  renderer::SetWaitForCaller(DoorWaitUntilCallerTakesMore);
  SocketSetWaitForCaller(DoorWaitUntilCallerTakesMore);
  ApplyOptionSettings(options);
  ApplyRunKind(DecideRunKind(options), options);

  DoorState.LastKeyTime = DoorState.RunStart = platform::NowMs();
  if (!DoorLocal()) {
    BeginRemoteRun(options);
  } else if (renderer::DrawsForCaller()) {
    // A board's caller on our standard input and output in a local run
    // (comm type 0): a terminal we know nothing of, asked as a remote
    // caller's is. Our locale is the board's, not the caller's terminal's.
    SettleCallerCharset(options);
  }
}

void DoorShutDown() {
  // What the last screen wrote reaches both screens before the connection goes.
  DoorFlush();
  DoorCloseComm(false);
}

void DoorCloseComm(bool shutdown) {
  if (DoorSocketInUse()) SocketClose(shutdown);
}

bool DoorOpenComm() {
  if (DoorDropInfo.CommType == 0 || DoorState.CommDisabled) return true;
  const int handle = DoorDropInfo.CommHandle;
  // Only a connected socket carries a caller. Anything else (a serial port's
  // number, which is our own standard output or error here, a pty, a file, a
  // descriptor we never inherited) is never touched: better "no carrier" at
  // once than the caller's stream on the sysop's terminal.
  if (!platform::socket::IsConnectedSocket(handle)) return false;
  // An inetd-style host passes the caller as standard input: it is no
  // keyboard then.
  if (handle == 0) platform::keyboard::Disconnect();
  SocketAttach(handle);
  return SocketConnected();
}

void DoorExitHandler() {
  DoorEndingRun();
  DoorTextAttr(7);
  DoorCursorDown(255);
  DoorCursorLeft(255);
  if (DoorSocketInUse()) DoorCloseComm(false);
  renderer::Present();
}

std::string DoorProgramName() {
  std::string path = state.program_path;
  if (path.empty()) {
    std::error_code ec;
    path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  }
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void DoorStartUpReset() {
  state = {};
  CallerCharsetReset();
}

}  // namespace kavro::door
