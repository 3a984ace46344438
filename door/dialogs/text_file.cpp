#include "door/dialogs/text_file.h"

#include <algorithm>

#include "door/platform/file_io.h"

namespace kavro::door {

TextFileReader::TextFileReader(const std::string& path, Accept accept, EndAt end_at)
    : path_(path),
      file_(accept == Accept::kRegularOnly ? platform::OpenRegularForReading(path, &open_error_)
                                           : platform::OpenForReading(path, &open_error_)),
      dos_end_of_file_(end_at == EndAt::kDosEndOfFile) {}

TextFileReader::~TextFileReader() = default;

bool TextFileReader::Fill() {
  if (pos_ < buffer_.size()) return true;
  if (at_end_ || !file_.is_open()) return false;
  char chunk[4096];
  int error = 0;
  const std::size_t room = std::min(sizeof chunk, kTextFileCap - taken_);
  const long n = room == 0 ? 0 : platform::ReadSome(file_.get(), chunk, room, &error);
  if (n < 0) throw TextFileError(error, path_);
  if (n == 0) {
    at_end_ = true;
    return false;
  }
  taken_ += static_cast<std::size_t>(n);
  buffer_.assign(chunk, static_cast<std::size_t>(n));
  pos_ = 0;
  if (dos_end_of_file_) {
    if (const std::size_t eof = buffer_.find('\x1a'); eof != std::string::npos) {
      buffer_.resize(eof);
      at_end_ = true;  // nothing after it is read
      return !buffer_.empty();
    }
  }
  return true;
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
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  return line;  // the last line had no line end
}

void TextFileReader::Close() {
  if (const int error = file_.Close(); error != 0) throw TextFileError(error, path_);
}

}  // namespace kavro::door
