#pragma once
// The hall of fame (games that reached 2048) and the scoreboard (all others):
// the last ten games of each, one record per slot file under SCORES, shown on
// screen and published as an ANSI bulletin in the current directory.

#include <array>
#include <string>
#include <string_view>

#include "door/platform/clock.h"

namespace kavro::game {

// One line of display text, built once when a game is recorded and then only
// copied, shown and shifted.
using ScoreRecord = std::string;

struct ScoreList {
  std::string_view slot_stem;   // "SCORES/HOF." before the slot number
  std::string_view shift_file;  // the list a shift is writing, until it is done
  std::string_view bulletin;    // file name in the current directory
  std::string_view screen_title;
  std::string_view screen_subtitle;
  std::string_view bulletin_colour;  // of the bulletin's two titles
  std::string_view bulletin_subtitle;
};

inline constexpr ScoreList HallOfFame{
    "SCORES/HOF.",
    "SCORES/HOF.SHIFT",
    "HOF.ANS",
    "-= KAVRO HALL OF FAME =-",
    "* LAST 10 PLAYERS TO REACH THE 2048 TILE *",
    "\x1b[1;36m",
    "* LAST 10 PLAYERS TO REACH THE 2048 TILE *",
};
inline constexpr ScoreList Scoreboard{
    "SCORES/SCORE.",
    "SCORES/SCORE.SHIFT",
    "SCORES.ANS",
    "-= KAVRO SCOREBOARD =-",
    "* LAST 10 PLAYERS TO PLAY THE GAME *",
    "\x1b[1;35m",
    "* LAST 10 PLAYERS *",
};

inline constexpr int kSlotCount = 10;
using ScoreRows = std::array<std::string, kSlotCount>;  // row k is [k - 1]

// The list ScoreListKind selects.
const ScoreList& SelectedList();

// Slot k (1..10) of a list: "SCORES/HOF.001".
std::string SlotFile(const ScoreList& list, int k);

// " 3/7/2024 ": month, day, four-digit year.
std::string FormatScoreDate(const platform::LocalDate& date);

// The record of the game just played, from RealName, today and the counters.
ScoreRecord BuildScoreRecord();

// Ten rows of "<- Nobody Yet ->": a list with no game in it.
ScoreRows EmptyScoreRows();

// The list's rows as its slot files hold them now; rows from the first
// missing slot on show the empty text. A symbolic link, FIFO or other special
// file at a slot path counts as missing. Takes the lock.
ScoreRows ReadScoreRows(const ScoreList& list);

// The bulletin file's bytes for these rows.
std::string BulletinText(const ScoreList& list, const ScoreRows& rows);

// Rewrites the list's bulletin from its slots as they stand, under the lock,
// and returns the rows it wrote. Throws FileError.
ScoreRows PublishScoreList(const ScoreList& list);

// Stores the game just played in the selected list. Throws FileError.
void RecordGameResult();

// Rewrites the selected list's bulletin, shows the list and waits for a key.
void ShowScoreList();

// A remote run's first word to the sysop when SCORES cannot be written: the
// caller's games would be lost at their end, so the system log says so at
// the start.
void NoteUnwritableScores();

}  // namespace kavro::game
