#pragma once
// Reading a text file line by line, for the drop-file readers and the file
// display. Lines end in LF or CR LF; a line comes without its end and is not
// trimmed. A failure after the file has been opened is thrown as
// TextFileError, so that callers can tell it from every other error.

#include <cstddef>
#include <string>
#include <system_error>

#include "door/platform/file_io.h"

namespace kavro::door {

class TextFileError : public std::system_error {
 public:
  TextFileError(int error, const std::string& path) : std::system_error(error, std::generic_category(), path) {}
};

// Text files here are small (a drop file, a bulletin); one that is not,
// whoever left it, is read as far as this and ends there.
inline constexpr std::size_t kTextFileCap = 1 << 20;

class TextFileReader {
 public:
  enum class Accept {
    kAnyFile,      // whatever opens: the drop files a board writes
    kRegularOnly,  // a regular file at path itself: no symbolic link, no FIFO
  };

  enum class EndAt {
    kEndOfFile,
    kDosEndOfFile,  // also the first 0x1A byte: what follows (a SAUCE record) is not text
  };

  // Opens the file; is_open() says whether that worked, open_error() why not
  // (an errno value, or platform::kNotRegularFile).
  explicit TextFileReader(const std::string& path, Accept accept = Accept::kAnyFile, EndAt end_at = EndAt::kEndOfFile);
  ~TextFileReader();
  TextFileReader(const TextFileReader&) = delete;
  TextFileReader& operator=(const TextFileReader&) = delete;

  bool is_open() const { return file_.is_open(); }
  int open_error() const { return open_error_; }

  // No byte is left to read.
  bool AtEnd();
  // The next line; an empty line once the file is at its end.
  std::string ReadLine();
  // Closes the file, throwing if the system reports an error.
  void Close();

 private:
  bool Fill();  // false at the end of the file

  std::string path_;
  int open_error_ = 0;  // before file_: its open sets it
  platform::FileDescriptor file_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool at_end_ = false;
  bool dos_end_of_file_ = false;
  std::size_t taken_ = 0;  // bytes read so far, up to kTextFileCap
};

}  // namespace kavro::door
