#pragma once
// Whole-file replacement for files other processes read at any moment: the
// new content goes to a temporary file beside the target, reaches the disk,
// and is renamed over the target, so a reader sees the old file or the new
// one, never a mix. A symbolic link or FIFO at the target is replaced, never
// written through.
//
// Temporary names are ".<target name>.<random>.tmp", created exclusively, so
// no other process (in this PID namespace or another) can pick the same one.
//
// Durable writes: the temporary file is fsynced before its rename, so the
// name never reaches the disk ahead of the bytes (a crash of the machine
// leaves the old file or the new one, never an empty one); the directory is
// fsynced after the rename, so the new file is the one that survives such a
// crash once the call has returned.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavro::platform {

// Throws FileError naming path ("Cannot create", "Cannot write",
// "Cannot close", "Cannot replace").
void ReplaceFile(const std::string& path, std::string_view contents);

// One ReplaceFile for each (path, contents), the renames in the given order,
// with the same guarantees but one wait for the disk instead of one each:
// every temporary file is written first, all are fsynced at once, then
// renamed, then each directory is fsynced once. A failure before the first
// rename leaves every target as it was; one after it leaves the targets
// before it replaced and the rest as they were. Throws FileError as
// ReplaceFile does.
void ReplaceFiles(const std::vector<std::pair<std::string, std::string>>& files);

// For a journal and the files it promises: the journal and every file are
// written and fsynced at once; then the journal is renamed and its directory
// fsynced, so it is on the disk before any of the files changes; then the
// files are renamed in order and their directories fsynced once. Three waits
// for the disk, where ReplaceFile(journal) and then ReplaceFiles(files) take
// four. A failure before the journal's rename leaves everything as it was;
// one after it leaves the journal in place to be finished from. Throws
// FileError as ReplaceFile does.
void ReplaceFilesBehindJournal(const std::pair<std::string, std::string>& journal,
                               const std::vector<std::pair<std::string, std::string>>& files);

// How old a temporary file must be before the tidy step takes it for the
// leftover of a process that died: far longer than any write takes, and
// far past the time a machine cut off from a shared directory keeps
// believing it holds the lock there (a lease of 40 to 90 s on the usual
// distributed filesystems), with room for the machines' clocks to differ.
inline constexpr std::chrono::minutes kAbandonedAfter{10};

// Removes from directory every temporary file that ReplaceFile names for one
// of targets (names within directory) and that was last written more than
// kAbandonedAfter ago. Run under the lock every writer holds.
void RemoveLeftoverTemporaries(const std::string& directory, const std::vector<std::string>& targets);

}  // namespace kavro::platform
