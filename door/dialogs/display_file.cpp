#include "door/dialogs/display_file.h"

#include "door/dialogs/text_file.h"
#include "door/input/keys.h"
#include "door/output/output.h"
#include "door/platform/file_io.h"

namespace kavro::door {
namespace {

// The caller sees why the file is missing and goes on after a key, as if it
// had been shown.
void ReportUnreadable(const std::string& file_name, int error) {
  DoorWriteLn("Error reading \"" + file_name + "\": " + platform::FileErrorText(error));
  DoorWriteLn("Hit a key to continue");
  DoorReadKey();
}

}  // namespace

void DoorDisplayFile(const std::string& file_name) {
  // The door shows its own files (the bulletins): a link planted at one
  // must not show another file, and a FIFO must not hang the caller. ANSI
  // editors end a file with 0x1A and their SAUCE record, which is not shown.
  TextFileReader file(file_name, TextFileReader::Accept::kRegularOnly, TextFileReader::EndAt::kDosEndOfFile);
  if (!file.is_open()) return ReportUnreadable(file_name, file.open_error());
  try {
    // Line ends go between the lines only: the last line leaves the cursor
    // where it ends, whether or not the file ends in a line end.
    while (!file.AtEnd()) {
      DoorWrite(file.ReadLine());
      if (!file.AtEnd()) DoorWriteLn();
    }
    file.Close();
  } catch (const TextFileError& error) {
    ReportUnreadable(file_name, error.code().value());
  }
}

}  // namespace kavro::door
