#pragma once
// Whole-file replacement for files other processes read at any moment: the
// new content goes to a temporary file beside the target, reaches the disk,
// and is renamed over the target, so a reader sees the old file or the new
// one, never a mix.

#include <string>
#include <string_view>

namespace kavro::platform {

// Throws FileError naming path ("Cannot create", "Cannot write",
// "Cannot close", "Cannot replace").
void ReplaceFile(const std::string& path, std::string_view contents);

}  // namespace kavro::platform
