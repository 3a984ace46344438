/*
 * Reads a text file line by line from a descriptor, in chunks of up to 4096 bytes. AtEnd and
 * ReadLine share Fill, which reads again only when pos_ has reached the buffer's end. A failed
 * open leaves its errno in open_error_, and the reader then acts as at its end.
 */
#include "door/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "door/platform/signals.h"

namespace kavro::door {

TextFileReader::TextFileReader(const std::string& path) : path_(path) {
  do {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) open_error_ = errno;
}

TextFileReader::~TextFileReader() {
  if (fd_ >= 0) close(fd_);
}

bool TextFileReader::Fill() {
  if (pos_ < buffer_.size()) return true;
  if (at_end_ || fd_ < 0) return false;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.assign(chunk, static_cast<std::size_t>(n));
      pos_ = 0;
      return true;
    }
    if (n == 0) {
      at_end_ = true;
      return false;
    }
    if (errno != EINTR) throw TextFileError(errno, path_);
    platform::ExitIfTerminationRequested();
  }
}

bool TextFileReader::AtEnd() { return !Fill(); }

std::string TextFileReader::ReadLine() {
  std::string line;
  while (Fill()) {
    const std::size_t lf = buffer_.find('\n', pos_);
    if (lf == std::string::npos) {
      line.append(buffer_, pos_);
      pos_ = buffer_.size();
      continue;
    }
    line.append(buffer_, pos_, lf - pos_);
    pos_ = lf + 1;
    // Checked on the gathered line, so a CR LF pair split between two chunks still loses its CR.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  return line;  // the last line had no line end
}

void TextFileReader::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  // Forgotten before the close, so the destructor can't close the same number again, even when
  // this throws.
  fd_ = -1;
  if (close(fd) != 0 && errno != EINTR) throw TextFileError(errno, path_);
}

}  // namespace kavro::door
