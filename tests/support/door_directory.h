#pragma once
// A door directory as a sysop lays it out, in a temporary directory: the
// door's working directory with its SCORES directory, and the drop files a
// board writes for a node.

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace kavro::test {

// The eleven lines of a DOOR32.SYS; the defaults are a telnet caller.
struct Door32Sys {
  int comm_type = 2;  // 0 local, 1 serial, 2 telnet
  int handle = -1;    // the socket descriptor
  int baud = 57600;
  std::string board = "Test Board";
  int user_record = 1;
  std::string real_name = "Test Caller";
  std::string alias = "tc";
  int security = 20;
  int minutes = 60;
  int emulation = 1;  // 1 ANSI
  int node = 1;
};

// The file's bytes, CR LF after every line.
std::string Door32SysText(const Door32Sys& fields);

class DoorDirectory {
 public:
  // With SCORES, and open to an unprivileged door as well.
  DoorDirectory();
  // Gives SCORES back its write permission, so that it can be removed.
  ~DoorDirectory();
  DoorDirectory(const DoorDirectory&) = delete;
  DoorDirectory& operator=(const DoorDirectory&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return dir_ / name; }

  // Writes a DOOR32.SYS at name (relative to the directory); its full path.
  std::string WriteDoor32Sys(const Door32Sys& fields, const std::filesystem::path& name = "DOOR32.SYS") const;

 private:
  TempDir dir_;
};

}  // namespace kavro::test
