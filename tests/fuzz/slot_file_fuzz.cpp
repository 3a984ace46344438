// Slot files with arbitrary contents: one slot read on its own, a list read
// with some slots missing, and a game recorded into it (which shifts the
// slots when all ten exist). A slot read never gives more than 64
// characters, and each read and each rewritten slot must match a plain
// reading of the slot format.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "door/platform/file_io.h"
#include "door/run/door_records.h"
#include "door/start/kit_defaults.h"
#include "game/board.h"
#include "game/score_files.h"
#include "game/scores.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace kavro;

constexpr char kTerminator = static_cast<char>(0xFA);
constexpr std::string_view kEmptyRow = "<- Nobody Yet ->                                    ";

// Up to the terminator or 64 characters; 0x1A for every character past the end.
std::string ExpectedRecord(std::string_view content) {
  std::string record;
  for (std::size_t i = 0; record.size() < 64; ++i) {
    if (i >= content.size()) {
      record += '\x1A';
    } else if (content[i] == kTerminator) {
      break;
    } else {
      record += content[i];
    }
  }
  return record;
}

std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Each input works inside the scratch directory, which holds SCORES, and
// returns to where libFuzzer keeps its corpus and artifacts.
class InScratch {
 public:
  InScratch() : home_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    static const bool made = std::filesystem::create_directories(fuzz::ScratchDir() + "/SCORES");
    (void)made;
    if (home_ < 0 || ::chdir(fuzz::ScratchDir().c_str()) != 0) {
      fuzz::Fail("cannot enter the scratch directory");
    }
  }
  ~InScratch() {
    if (::fchdir(home_) != 0) fuzz::Fail("cannot return from the scratch directory");
    ::close(home_);
  }
  InScratch(const InScratch&) = delete;
  InScratch& operator=(const InScratch&) = delete;

 private:
  int home_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzClock();  // one date for the record built here and the one recorded
  const InScratch scratch;
  fuzz::Input in(data, size);
  const std::uint8_t mode = in.Byte();

  if (mode % 4 == 0) {
    // One slot file on its own.
    const std::string content(in.Rest());
    fuzz::WriteFile("SCORES/ONE.001", content);
    const std::string record = game::ReadSlotRecord("SCORES/ONE.001");
    fuzz::Check(record.size() <= 64, "a slot read gave more than 64 characters");
    fuzz::Check(record == ExpectedRecord(content), "a slot read differs from the slot format");
    return 0;
  }

  // Ten slots of the hall of fame; the bits of two bytes leave some out.
  const unsigned present = in.Byte() | (in.Byte() << 8);
  const std::string name(in.Take(in.Byte() % 48));
  const std::string_view lengths = in.Take(9);
  std::string old[game::kSlotCount];
  bool exists[game::kSlotCount];
  const auto pieces = fuzz::Split(in.Rest(), lengths);
  for (int k = 1; k <= game::kSlotCount; ++k) {
    const std::string slot = game::SlotFile(game::HallOfFame, k);
    exists[k - 1] = (present >> (k - 1)) & 1;
    old[k - 1] = k <= static_cast<int>(pieces.size()) ? std::string(pieces[k - 1]) : "";
    std::remove(slot.c_str());
    if (exists[k - 1]) fuzz::WriteFile(slot, old[k - 1]);
  }

  const game::ScoreRows rows = game::ReadScoreRows(game::HallOfFame);
  bool gap = false;
  for (int k = 1; k <= game::kSlotCount; ++k) {
    gap = gap || !exists[k - 1];
    const std::string want = gap ? std::string(kEmptyRow) : ExpectedRecord(old[k - 1]);
    fuzz::Check(rows[k - 1].size() <= 64, "a list row holds more than 64 characters");
    fuzz::Check(rows[k - 1] == want, "a list row differs from its slot file");
  }

  if (mode % 4 == 1) return 0;

  // Record a game into the list.
  door::DoorResetRecords();
  door::DoorDropInfo.RealName = name;
  game::ScoreListKind = "1";
  game::Moves = static_cast<std::int32_t>(present * 977u);
  game::Score = static_cast<std::int32_t>(present * 31u);
  game::HighestTile = 2048;
  const std::string record = game::BuildScoreRecord() + kTerminator;
  game::RecordGameResult();

  int first_missing = 0;
  for (int k = game::kSlotCount; k >= 1; --k) {
    if (!exists[k - 1]) first_missing = k;
  }
  for (int k = 1; k <= game::kSlotCount; ++k) {
    const std::string slot = game::SlotFile(game::HallOfFame, k);
    std::string want;
    if (first_missing != 0) {
      if (k == first_missing) {
        want = record;
      } else if (exists[k - 1]) {
        want = old[k - 1];
      } else {
        fuzz::Check(!platform::PathExists(slot), "recording created a second slot");
        continue;
      }
    } else {
      want = k < game::kSlotCount ? ExpectedRecord(old[k]) + kTerminator : record;
    }
    fuzz::Check(Contents(slot) == want, "a slot holds the wrong record after recording");
  }
  return 0;
}
