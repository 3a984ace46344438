#pragma once
// The top of the program: start the door, run the game, report any error
// that escapes it, and always shut the door down.

#include <exception>
#include <string>

namespace kavro::game {

// A short stable name for the kind of failure ("FileError", ...).
std::string ErrorKindName(const std::exception& error);

// The critical-error report on both screens, then a key when wait_for_key.
void ReportCriticalError(const std::string& kind, const std::string& message, bool wait_for_key = true);

// Seeds the generator, DoorStartUp, GameMain, the report if anything is
// thrown, DoorShutDown. Returns the exit code, always 0.
int RunProgram(int argc, char* argv[]);

}  // namespace kavro::game
