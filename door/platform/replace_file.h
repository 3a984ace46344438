#pragma once
// Whole-file replacement for files other processes read at any moment: the
// new content goes to a temporary file beside the target, reaches the disk,
// and is renamed over the target, so a reader sees the old file or the new
// one, never a mix. A symbolic link or FIFO at the target is replaced, never
// written through.
//
// Temporary names are ".<target name>.<random>.tmp", created exclusively, so
// no other process (in this PID namespace or another) can pick the same one.

#include <string>
#include <string_view>
#include <vector>

namespace kavro::platform {

// Throws FileError naming path ("Cannot create", "Cannot write",
// "Cannot close", "Cannot replace").
void ReplaceFile(const std::string& path, std::string_view contents);

// Removes from directory every temporary file that ReplaceFile names for one
// of targets (names within directory). Only safe while no process can be
// replacing one of them: that is, under the lock every writer holds.
void RemoveLeftoverTemporaries(const std::string& directory, const std::vector<std::string>& targets);

}  // namespace kavro::platform
