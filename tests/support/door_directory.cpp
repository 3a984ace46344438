/*
 * Builds the directory a door runs in and writes its drop files there. The constructor makes
 * SCORES and opens the top directory to other users for reading, while only the owner may write.
 */
#include "tests/support/door_directory.h"

#include <fstream>
#include <system_error>

namespace kavro::test {

namespace fs = std::filesystem;

std::string Door32SysText(const Door32Sys& f) {
  std::string text;
  // The position of a line is its only label, so this order must stay as it is.
  for (const std::string& line :
       {std::to_string(f.comm_type), std::to_string(f.handle), std::to_string(f.baud), f.board,
        std::to_string(f.user_record), f.real_name, f.alias, std::to_string(f.security), std::to_string(f.minutes),
        std::to_string(f.emulation), std::to_string(f.node)}) {
    text += line + "\r\n";
  }
  return text;
}

DoorDirectory::DoorDirectory() {
  fs::create_directory(dir_ / "SCORES");
  // A test may run the door as another user (root writes through permissions).
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
}

DoorDirectory::~DoorDirectory() {
  // Runs before dir_ is destroyed; the error code keeps a missing SCORES from throwing out of a
  // destructor.
  std::error_code ignored;
  if (fs::is_directory(dir_ / "SCORES", ignored)) {
    fs::permissions(dir_ / "SCORES", fs::perms::owner_all, fs::perm_options::add, ignored);
  }
}

std::string DoorDirectory::WriteDoor32Sys(const Door32Sys& fields, const fs::path& name) const {
  const fs::path path = dir_ / name;
  // The stream is a temporary, closed at the end of this statement, so the file is written out
  // before its path is returned.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << Door32SysText(fields);
  return path.string();
}

}  // namespace kavro::test
