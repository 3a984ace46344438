#pragma once
// A failed file operation, carried to the program entry's error report:
// "Cannot create SCORES/SCORE.001: No such file or directory".

#include <stdexcept>
#include <string>

namespace kavro::platform {

class FileError : public std::runtime_error {
 public:
  // operation says what was tried ("Cannot create"), errno_value why it failed.
  FileError(const std::string& operation, const std::string& path, int errno_value);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace kavro::platform
