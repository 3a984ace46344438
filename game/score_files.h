#pragma once
// Safe access to the score files that every node of the board shares: one
// exclusive lock around each read-modify-write, and whole-file replacement so
// that a reader sees either the old file or the new one, never a mix.

#include <string>

namespace kavro::game {

// Exclusive advisory lock (flock) on a directory, held for the scope. A
// directory that does not exist holds nothing to share, so nothing is locked
// and the file operations that follow fail on their own.
class ScoresLock {
 public:
  explicit ScoresLock(const std::string& directory);
  ~ScoresLock();
  ScoresLock(const ScoresLock&) = delete;
  ScoresLock& operator=(const ScoresLock&) = delete;

 private:
  int fd_ = -1;
};

bool FileExists(const std::string& path);

// Reads one record: bytes up to the 0xFA terminator (not kept) or 64
// characters, whichever comes first; past the end of the file every further
// character is 0x1A. Throws FileError.
std::string ReadSlotRecord(const std::string& path);

// Writes contents to a temporary file beside path, flushes it to disk and
// renames it over path. Throws FileError naming path.
void ReplaceFile(const std::string& path, const std::string& contents);

}  // namespace kavro::game
