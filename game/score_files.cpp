#include "game/score_files.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include "door/platform/file_io.h"
#include "game/file_error.h"

namespace kavro::game {
namespace {

constexpr std::size_t kRecordCap = 64;
constexpr char kPastEnd = static_cast<char>(0x1A);

}  // namespace

// Both read the file whole by name, so a distributed filesystem's stale
// handle (another machine just replaced the file) is opened afresh.
std::string ReadSlotRecord(const std::string& path) {
  const platform::FileRead read = platform::ReadRegularFile(path, kRecordCap);
  if (read.failed != nullptr) throw FileError(read.failed, path, read.error);
  const std::size_t stop = read.bytes.find(kSlotTerminator);
  if (stop != std::string::npos) return read.bytes.substr(0, stop);
  std::string record = read.bytes;
  record.resize(kRecordCap, kPastEnd);
  return record;
}

std::string ReadWholeFile(const std::string& path, std::size_t limit) {
  platform::FileRead read = platform::ReadRegularFile(path, limit);
  if (read.failed != nullptr) throw FileError(read.failed, path, read.error);
  return std::move(read.bytes);
}

}  // namespace kavro::game
