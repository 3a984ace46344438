#include "game/score_files.h"

#include <cstdint>
#include <string_view>

#include "door/platform/file_io.h"
#include "game/file_error.h"

namespace kavro::game {
namespace {

constexpr std::size_t kRecordCap = 64;
constexpr char kPastEnd = static_cast<char>(0x1A);

}  // namespace

std::string ReadSlotRecord(const std::string& path) {
  int error = 0;
  platform::FileDescriptor file = platform::OpenRegularForReading(path, &error);
  if (!file.is_open()) throw FileError("Cannot open", path, error);
  std::string record;
  char buffer[kRecordCap];
  bool at_end = false;
  while (record.size() < kRecordCap) {
    const long got = platform::ReadSome(file.get(), buffer, kRecordCap - record.size(), &error);
    if (got < 0) throw FileError("Cannot read", path, error);
    if (got == 0) {
      at_end = true;
      break;
    }
    const std::string_view chunk(buffer, static_cast<std::size_t>(got));
    const std::size_t stop = chunk.find(kSlotTerminator);
    record.append(chunk.substr(0, stop));
    if (stop != std::string_view::npos) break;
  }
  if (at_end) record.resize(kRecordCap, kPastEnd);
  if ((error = file.Close()) != 0) throw FileError("Cannot close", path, error);
  return record;
}

std::string ReadWholeFile(const std::string& path) {
  int error = 0;
  platform::FileDescriptor file = platform::OpenRegularForReading(path, &error);
  if (!file.is_open()) throw FileError("Cannot open", path, error);
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const long got = platform::ReadSome(file.get(), buffer, sizeof buffer, &error);
    if (got < 0) throw FileError("Cannot read", path, error);
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  if ((error = file.Close()) != 0) throw FileError("Cannot close", path, error);
  return bytes;
}

}  // namespace kavro::game
