#pragma once
// Whether this process may make and replace files in a directory.

#include <string>

namespace kavro::platform {

// 0 when path is a directory this process can write in; else the errno
// that says why not (ENOENT, ENOTDIR, EACCES, EROFS, ...).
int DirectoryWriteError(const std::string& path);

}  // namespace kavro::platform
