/*
 * Joins operation, path and the errno text into what(), and keeps path separately as well.
 */
#include "game/file_error.h"

#include <cstring>

namespace kavro::game {

FileError::FileError(const std::string& operation, const std::string& path, int errno_value)
    : std::runtime_error(operation + " " + path + ": " + std::strerror(errno_value)),
      path_(path) {}

}  // namespace kavro::game
