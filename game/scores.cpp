#include "game/scores.h"

#include <cstdio>

#include "door/input.h"
#include "door/output.h"
#include "door/records.h"
#include "door/platform/directory_lock.h"
#include "door/platform/replace_file.h"
#include "door/text_codes.h"
#include "game/board.h"
#include "game/continue_prompt.h"
#include "game/score_files.h"

namespace kavro::game {
namespace {

constexpr std::string_view kScoresDirectory = "SCORES";
constexpr std::string_view kEmptyRow = "<- Nobody Yet ->                                    ";
constexpr std::string_view kCrLf = "\r\n";

std::string Spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

std::string ColumnHeadings() {
  return "Name" + Spaces(21) + "Date" + Spaces(6) + "Moves" + Spaces(3) + "Score" + Spaces(3) +
         "Tile";
}

std::string RowNumber(int k) {
  return k < 10 ? " " + std::to_string(k) + ". " : std::to_string(k) + ". ";
}

}  // namespace

const ScoreList& SelectedList() { return ScoreListKind == "1" ? HallOfFame : Scoreboard; }

std::string SlotFile(const ScoreList& list, int k) {
  char number[8];
  std::snprintf(number, sizeof number, "%03d", k);
  return std::string(list.slot_stem) + number;
}

std::string FormatScoreDate(const platform::LocalDate& date) {
  return " " + std::to_string(date.month) + "/" + std::to_string(date.day) + "/" +
         std::to_string(date.year) + " ";
}

ScoreRecord BuildScoreRecord() {
  return door::PadRight(' ', door::DoorDropInfo.RealName, 20) + Spaces(4) +
         FormatScoreDate(platform::Today()) + door::PadLeft(' ', std::to_string(Moves), 8) +
         door::PadLeft(' ', std::to_string(Score), 8) +
         door::PadLeft(' ', std::to_string(HighestTile), 7);
}

void RecordGameResult() {
  if (door::DoorDropInfo.RealName.empty()) door::DoorDropInfo.RealName = door::DoorDropInfo.Alias;
  const ScoreList& list = SelectedList();
  const ScoreRecord record = BuildScoreRecord();

  // Held for the whole read-modify-write, so two nodes finishing at once can
  // neither take the same free slot nor interleave their shifts.
  const platform::DirectoryLock lock{std::string(kScoresDirectory)};
  for (int k = 1; k <= kSlotCount; ++k) {
    const std::string slot = SlotFile(list, k);
    if (!FileExists(slot)) {
      platform::ReplaceFile(slot, record + kSlotTerminator);
      return;
    }
  }
  for (int k = 1; k < kSlotCount; ++k) {
    const std::string next = ReadSlotRecord(SlotFile(list, k + 1));
    platform::ReplaceFile(SlotFile(list, k), next + kSlotTerminator);
  }
  platform::ReplaceFile(SlotFile(list, kSlotCount), record + kSlotTerminator);
}

ScoreRows ReadScoreRows(const ScoreList& list) {
  ScoreRows rows;
  rows.fill(std::string(kEmptyRow));
  const platform::DirectoryLock lock{std::string(kScoresDirectory)};
  for (int k = 1; k <= kSlotCount; ++k) {
    const std::string slot = SlotFile(list, k);
    if (!FileExists(slot)) break;
    rows[k - 1] = ReadSlotRecord(slot);
  }
  return rows;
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
  line("\x1b[1;37m" + Spaces(14) + ColumnHeadings() + Spaces(11));
  line("\x1b[1;37m" + Spaces(12) + std::string(59, '=') + Spaces(7));
  for (int k = 1; k <= kSlotCount; ++k) {
    line("\x1b[1;33m" + Spaces(k < 10 ? 9 : 8) + std::to_string(k) + "." + "\x1b[1;32m" + " " +
         rows[k - 1]);
  }
  line(" ");
  line(" ");
  line("\x1b[40m ");
  return text;
}

void ShowScoreList() {
  const ScoreList& list = SelectedList();
  door::DoorClrScr();
  const ScoreRows rows = ReadScoreRows(list);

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

  platform::ReplaceFile(std::string(list.bulletin), BulletinText(list, rows));
  door::DoorClrScr();
}

}  // namespace kavro::game
