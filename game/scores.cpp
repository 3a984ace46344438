#include "game/scores.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "door/input/keys.h"
#include "door/input/tick.h"
#include "door/output/output.h"
#include "door/platform/clock.h"
#include "door/platform/directory_lock.h"
#include "door/platform/replace_file.h"
#include "door/platform/system_log.h"
#include "door/platform/writable_directory.h"
#include "door/run/door_records.h"
#include "door/screen/text_codes.h"
#include "door/start/startup.h"
#include "door/transport/socket_transport.h"
#include "game/board.h"
#include "game/continue_prompt.h"
#include "game/score_files.h"

namespace kavro::game {
namespace {

constexpr std::string_view kScoresDirectory = "SCORES";
// In SCORES, beside the slots: every node of every machine locks it.
constexpr std::string_view kLockFile = "SCORES.LCK";
constexpr std::string_view kEmptyRow = "<- Nobody Yet ->                                    ";
constexpr std::string_view kCrLf = "\r\n";

std::string Spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

std::string ColumnHeadings() {
  return "Name" + Spaces(21) + "Date" + Spaces(6) + "Moves" + Spaces(3) + "Score" + Spaces(3) + "Tile";
}

std::string RowNumber(int k) { return k < 10 ? " " + std::to_string(k) + ". " : std::to_string(k) + ". "; }

}  // namespace

const ScoreList& SelectedList() { return ScoreListKind == "1" ? HallOfFame : Scoreboard; }

std::string SlotFile(const ScoreList& list, int k) {
  char number[8];
  std::snprintf(number, sizeof number, "%03d", k);
  return std::string(list.slot_stem) + number;
}

std::string FormatScoreDate(const platform::LocalDate& date) {
  return " " + std::to_string(date.month) + "/" + std::to_string(date.day) + "/" + std::to_string(date.year) + " ";
}

ScoreRecord BuildScoreRecord() {
  return door::PadRight(' ', door::DoorDropInfo.RealName, 20) + Spaces(4) + FormatScoreDate(platform::Today()) +
         door::PadLeft(' ', std::to_string(Moves), 8) + door::PadLeft(' ', std::to_string(Score), 8) +
         door::PadLeft(' ', std::to_string(HighestTile), 7);
}

namespace {

// Keys the caller typed during the wait keep the socket readable, so the
// wait cannot sleep on it: the carrier is looked at this often instead.
constexpr platform::Millis kTypedAheadLookMs = 100;

// One wait for the lock, while another node holds it: until the lock is
// ours, the caller hangs up, or the once-a-second checks have something due
// (the time limit, a warning); the checks then run, so their handlers end
// the wait as they end a key wait.
void WaitForTheLock(int ready_fd) {
  const int socket = door::SocketWaitFd();
  const bool typed_ahead = socket >= 0 && door::SocketInputAvailable();
  const platform::Millis now = platform::NowMs();
  platform::Millis budget = platform::kNothingDueMs;
  if (const auto due = door::NextTickAt()) budget = std::min(budget, *due - now);
  if (typed_ahead) budget = std::min(budget, kTypedAheadLookMs);
  const std::array<int, 2> fds{ready_fd, typed_ahead ? -1 : socket};
  platform::WaitReadable(fds, std::max<platform::Millis>(0, budget));
  // Read a hang-up now, so the tick below acts on it at once.
  if (socket >= 0) door::DoorCarrier();
  door::DoorTick();
}

// Every node holds this lock while it touches the slots, a shift file or a
// bulletin.
platform::DirectoryLock LockScores() {
  return platform::DirectoryLock(std::string(kScoresDirectory), std::string(kLockFile), WaitForTheLock);
}

// A symbolic link, FIFO or other special file at a slot path is an empty
// slot: never followed or read, and the next game recorded there replaces
// it with a regular file. A directory cannot be replaced: it is a slot that
// fails to read, reported like any other.
bool SlotInUse(const std::string& slot) { return platform::IsRegularFile(slot) || platform::IsDirectory(slot); }

// The ten records, each with its terminator: the shift file's bytes.
std::string ShiftFileBytes(const ScoreRows& rows) {
  std::string bytes;
  for (const std::string& row : rows) bytes += row + kSlotTerminator;
  return bytes;
}

// The ten records of a complete shift file; nothing when it is not one.
std::optional<ScoreRows> ParseShiftFile(std::string_view bytes) {
  ScoreRows rows;
  for (std::string& row : rows) {
    const std::size_t end = bytes.find(kSlotTerminator);
    if (end == std::string_view::npos) return std::nullopt;
    row = bytes.substr(0, end);
    bytes.remove_prefix(end + 1);
  }
  if (!bytes.empty()) return std::nullopt;
  return rows;
}

// All ten slots with their new records, in order.
std::vector<std::pair<std::string, std::string>> SlotFiles(const ScoreList& list, const ScoreRows& rows) {
  std::vector<std::pair<std::string, std::string>> slots;
  for (int k = 1; k <= kSlotCount; ++k) slots.emplace_back(SlotFile(list, k), rows[k - 1] + kSlotTerminator);
  return slots;
}

// A shift first puts the whole new list in the shift file, then replaces the
// slots, then removes the file; so a node killed half-way (or a machine that
// crashed) leaves the file, and whoever takes the lock next replaces the
// slots again from it. Either the old list stays or the new one is complete.
// The shift file's bytes and the slots' are fsynced together; the shift file
// is then renamed and the directory fsynced, so it is durable before the
// first slot changes: from then on the game is in. The slots are renamed and
// the directory fsynced again before the shift file goes. Its removal is not
// synced: if a crash brings it back, the next holder writes the same list
// once more.
void ShiftIn(const ScoreList& list, const ScoreRows& rows) {
  platform::ReplaceFilesBehindJournal({std::string(list.shift_file), ShiftFileBytes(rows)}, SlotFiles(list, rows));
  platform::RemoveFile(std::string(list.shift_file));
}

void FinishShift(const ScoreList& list) {
  const std::string shift_file(list.shift_file);
  if (!platform::IsRegularFile(shift_file)) return;
  // Ten records and their terminators, each far below 256 bytes; a file
  // longer than that is none, and is removed like any other that does not
  // parse (read whole, an 8 GiB one ended every node in bad_alloc).
  constexpr std::size_t kShiftFileCap = std::size_t{kSlotCount} * 256;
  const std::optional<ScoreRows> rows = ParseShiftFile(ReadWholeFile(shift_file, kShiftFileCap + 1));
  // All ten durable (bytes, then the directory) before the shift file goes.
  if (rows) platform::ReplaceFiles(SlotFiles(list, *rows));
  platform::RemoveFile(shift_file);
}

// What a node killed while it held the lock left behind: a shift to finish,
// and temporary files old enough that no one can still be writing them (a
// machine that lost its lease may still be writing a young one).
void TidyUnderLock() {
  for (const ScoreList* list : {&HallOfFame, &Scoreboard}) FinishShift(*list);
  std::vector<std::string> in_scores;
  std::vector<std::string> bulletins;
  const auto file_name = [](std::string_view path) { return std::string(path.substr(path.rfind('/') + 1)); };
  for (const ScoreList* list : {&HallOfFame, &Scoreboard}) {
    for (int k = 1; k <= kSlotCount; ++k) in_scores.push_back(file_name(SlotFile(*list, k)));
    in_scores.push_back(file_name(list->shift_file));
    bulletins.emplace_back(list->bulletin);
  }
  platform::RemoveLeftoverTemporaries(std::string(kScoresDirectory), in_scores);
  platform::RemoveLeftoverTemporaries(".", bulletins);
}

ScoreRows ReadRowsUnderLock(const ScoreList& list) {
  ScoreRows rows = EmptyScoreRows();
  for (int k = 1; k <= kSlotCount; ++k) {
    const std::string slot = SlotFile(list, k);
    if (!SlotInUse(slot)) break;
    rows[k - 1] = ReadSlotRecord(slot);
  }
  return rows;
}

}  // namespace

void RecordGameResult() {
  if (door::DoorDropInfo.RealName.empty()) door::DoorDropInfo.RealName = door::DoorDropInfo.Alias;
  const ScoreList& list = SelectedList();
  const ScoreRecord record = BuildScoreRecord();

  // Held for the whole read-modify-write, so two nodes finishing at once can
  // neither take the same free slot nor interleave their shifts.
  const platform::DirectoryLock lock = LockScores();
  if (lock.held()) TidyUnderLock();
  for (int k = 1; k <= kSlotCount; ++k) {
    const std::string slot = SlotFile(list, k);
    if (!SlotInUse(slot)) {
      platform::ReplaceFile(slot, record + kSlotTerminator);
      return;
    }
  }
  ScoreRows shifted;
  for (int k = 1; k < kSlotCount; ++k) shifted[k - 1] = ReadSlotRecord(SlotFile(list, k + 1));
  shifted[kSlotCount - 1] = record;
  ShiftIn(list, shifted);
}

ScoreRows EmptyScoreRows() {
  ScoreRows rows;
  rows.fill(std::string(kEmptyRow));
  return rows;
}

ScoreRows ReadScoreRows(const ScoreList& list) {
  const platform::DirectoryLock lock = LockScores();
  if (lock.held()) TidyUnderLock();
  return ReadRowsUnderLock(list);
}

std::string BulletinText(const ScoreList& list, const ScoreRows& rows) {
  std::string text;
  const auto line = [&text](std::string_view content) {
    text.append(content);
    text.append(kCrLf);
  };
  line(" ");
  line(std::string(list.bulletin_colour) + door::PadCenter(list.screen_title, 79));
  line(" ");
  line(std::string(list.bulletin_colour) + door::PadCenter(list.bulletin_subtitle, 79));
  line(" ");
  // One blank fewer at its end than the screen's heading: 79 columns, so the
  // line does not wrap on a terminal that wraps at column 80.
  line("\x1b[1;37m" + Spaces(14) + ColumnHeadings() + Spaces(10));
  line("\x1b[1;37m" + Spaces(12) + std::string(59, '=') + Spaces(7));
  for (int k = 1; k <= kSlotCount; ++k) {
    line("\x1b[1;33m" + Spaces(k < 10 ? 9 : 8) + std::to_string(k) + "." + "\x1b[1;32m" + " " + rows[k - 1]);
  }
  line(" ");
  line(" ");
  line("\x1b[40m ");
  return text;
}

ScoreRows PublishScoreList(const ScoreList& list) {
  // From the rows as they are now, under the lock: a node that shows its
  // list while another one records cannot publish the older rows after the
  // newer ones.
  const platform::DirectoryLock lock = LockScores();
  if (lock.held()) TidyUnderLock();
  ScoreRows rows = ReadRowsUnderLock(list);
  platform::ReplaceFile(std::string(list.bulletin), BulletinText(list, rows));
  return rows;
}

void ShowScoreList() {
  const ScoreList& list = SelectedList();
  door::DoorClrScr();
  // Before the key wait, so a caller who hangs up at the list still has the
  // game published.
  const ScoreRows rows = PublishScoreList(list);

  door::DoorTextColor(5);
  door::DoorGotoXY(1, 2);
  door::DoorWriteCentered(list.screen_title);
  door::DoorTextColor(5);
  door::DoorGotoXY(22, 4);
  door::DoorWriteCentered(list.screen_subtitle);
  // Heading and rule are 80 wide from column 10: their last nine spaces wrap
  // onto the start of the next row, which holds nothing else.
  door::DoorTextColor(15);
  door::DoorGotoXY(10, 7);
  door::DoorWrite(Spaces(4) + ColumnHeadings() + Spaces(21));
  door::DoorTextColor(15);
  door::DoorGotoXY(10, 8);
  door::DoorWrite(Spaces(2) + std::string(59, '=') + Spaces(19));
  for (int k = 1; k <= kSlotCount; ++k) {
    door::DoorTextColor(14);
    door::DoorGotoXY(8, static_cast<std::uint8_t>(8 + k));
    door::DoorWrite(RowNumber(k));
    door::DoorTextColor(10);
    door::DoorWrite(rows[k - 1]);
  }
  ContinuePrompt();
  door::DoorClrScr();
}

void NoteUnwritableScores() {
  const int error = platform::DirectoryWriteError(std::string(kScoresDirectory));
  if (error == 0) return;
  std::error_code ec;
  const std::string where = (std::filesystem::current_path(ec) / kScoresDirectory).string();
  platform::SystemLogLine(
      door::DoorProgramName(), platform::LogLevel::kError,
      where + " cannot be written (" + std::strerror(error) + "): the games played now will not be recorded");
}

}  // namespace kavro::game
