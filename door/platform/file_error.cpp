/*
 * Builds the exception text by joining operation, path and FileErrorText's wording, and stores the
 * path separately.
 */
#include "door/platform/file_error.h"

#include "door/platform/file_io.h"

namespace kavro::platform {

FileError::FileError(const std::string& operation, const std::string& path, int errno_value)
    : std::runtime_error(operation + " " + path + ": " + FileErrorText(errno_value)), path_(path) {}

}  // namespace kavro::platform
