#include "game/program_entry.h"

#include <new>
#include <stdexcept>
#include <system_error>

#include "door/input/keys.h"
#include "door/output/output.h"
#include "door/run/door_records.h"
#include "door/run/run_log.h"
#include "door/start/startup.h"
#include "game/file_error.h"
#include "game/game_flow.h"
#include "game/random.h"

namespace kavro::game {

std::string ErrorKindName(const std::exception& error) {
  if (dynamic_cast<const FileError*>(&error) != nullptr) return "FileError";
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return "OutOfMemory";
  if (dynamic_cast<const std::system_error*>(&error) != nullptr) return "SystemError";
  if (dynamic_cast<const std::out_of_range*>(&error) != nullptr) return "RangeError";
  return "Error";
}

void ReportCriticalError(const std::string& kind, const std::string& message, bool wait_for_key) {
  door::DoorNoteRunEnd(door::RunEnd::kError, kind + ": " + message);
  door::DoorClrScr();
  door::DoorWriteLn();
  door::DoorWriteLn("THE FOLLOWING CRITICAL ERROR OCCURED:");
  door::DoorWriteLn();
  door::DoorWriteLn(kind + ": " + message);
  door::DoorWriteLn();
  if (!wait_for_key) return;
  door::DoorWrite("Press Any Key To Quit");
  door::DoorReadKey();
}

int RunProgram(int argc, char* argv[]) {
  // Until start-up is over no limit or carrier check runs and the caller may
  // not be joined yet: a key wait then could last for ever, so a start-up
  // failure is shown and the door ends.
  bool started = false;
  try {
    door::DoorState.ProgramVersion = KAVRO_VERSION;
    SeedRandomFromClock();
    door::DoorStartUp(argc, argv);
    started = true;
    GameMain();
  } catch (const std::exception& error) {
    ReportCriticalError(ErrorKindName(error), error.what(), started);
  } catch (...) {
    ReportCriticalError("Error", "an unknown failure", started);
  }
  door::DoorShutDown();
  return 0;
}

}  // namespace kavro::game
