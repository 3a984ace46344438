#include "door/platform/file_error.h"

#include <cstring>

namespace kavro::platform {

FileError::FileError(const std::string& operation, const std::string& path, int errno_value)
    : std::runtime_error(operation + " " + path + ": " + std::strerror(errno_value)),
      path_(path) {}

}  // namespace kavro::platform
