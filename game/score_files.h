#pragma once
// The slot files of the hall of fame and the scoreboard: one record each,
// ended by a terminator byte.

#include <string>

namespace kavro::game {

// Ends the record in a slot file (code page 437's middle dot).
inline constexpr char kSlotTerminator = static_cast<char>(0xFA);

// Slot and shift files are read only when they are regular files at their
// own path: a symbolic link or a FIFO there is refused (FileError), never
// followed or waited on.

// Reads one record: bytes up to the 0xFA terminator (not kept) or 64
// characters, whichever comes first; past the end of the file every further
// character is 0x1A. Throws FileError.
std::string ReadSlotRecord(const std::string& path);

// The file's first `limit` bytes at most: another node (or anyone) may have
// left a file of any size. Throws FileError.
std::string ReadWholeFile(const std::string& path, std::size_t limit);

}  // namespace kavro::game
