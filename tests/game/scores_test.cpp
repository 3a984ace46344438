// The hall of fame and the scoreboard: slot files in a real SCORES directory,
// the list on screen, the bulletins byte for byte, and nodes recording at the
// same moment.

#include "game/scores.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "door/dialogs/display_file.h"
#include "door/platform/directory_lock.h"
#include "door/platform/file_io.h"
#include "door/run/door_records.h"
#include "door/start/drop_files.h"
#include "game/board.h"
#include "game/file_error.h"
#include "game/program_entry.h"
#include "tests/support/door_process.h"
#include "tests/support/game_session.h"
#include "tests/support/temp_dir.h"

namespace kavro::game {
namespace {

namespace fs = std::filesystem;

// Byte that closes a slot's text on disk. A read takes text up to it, so the same byte inside a
// name would cut the record short.
constexpr char kEnd = static_cast<char>(0xFA);
// Filler that a read supplies when a slot ends without kEnd: a 3-byte slot comes back as its 3
// bytes and 61 of these, 64 in all.
constexpr char kPast = static_cast<char>(0x1A);
// An empty row's text is 52 characters wide, 16 of words and 36 blanks. The tests that compare
// empty rows take 52 characters from column 12 for that reason.
const std::string kNobody = "<- Nobody Yet ->" + std::string(36, ' ');

std::string Sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

std::string ReadBytes(const fs::path& path) { return test::FileBytes(path.string()); }

// The stream is a temporary, so it is flushed and closed when the statement ends. Code that opens
// the file on the next line sees all the bytes.
void WriteBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

using test::SlotRecord;

// Slot paths are relative, for example SCORES/SCORE.007 for k = 7. They work only while the
// current directory is the test's own, or with that directory put in front, as the concurrency
// test does.
std::string ScoreSlot(int k) {
  char name[32];
  std::snprintf(name, sizeof name, "SCORES/SCORE.%03d", k);
  return name;
}
std::string HofSlot(int k) {
  char name[32];
  std::snprintf(name, sizeof name, "SCORES/HOF.%03d", k);
  return name;
}

// Callers pass just the filled rows, oldest first. An empty vector stands for a list in which
// nobody has played yet.
std::string Bulletin(bool hall_of_fame, const std::vector<std::string>& rows) {
  return test::BulletinBytes(hall_of_fame, rows);
}

class ScoresTest : public test::GameTest {
 protected:
  // Recording does not create SCORES and fails without it, so it is made here. The members are
  // already built when this body runs, so dir_ can be used.
  ScoresTest() {
    fs::create_directory(dir_ / "SCORES");
    door::DoorDropInfo.RealName = "Ann";
  }

  // Puts the result straight into the globals that RecordGameResult reads, with no board played.
  // The name stays in DoorDropInfo afterwards, so a test that needs another viewer must set
  // RealName again.
  void Play(const std::string& name, int moves, int score, int tile) {
    door::DoorDropInfo.RealName = name;
    Moves = moves;
    Score = score;
    HighestTile = tile;
    RecordGameResult();
  }

  // Shows the selected list, answers its prompt, and returns the stream.
  std::string Show() {
    // Earlier output is dropped so that the returned stream holds this screen alone. The key is
    // queued before the call because the list waits for it on this same thread.
    caller_.Take();
    caller_.Send("\r");
    ShowScoreList();
    return caller_.Take();
  }

  struct CutShortShift {
    ScoreRows rows;    // the new list, J1 to J10
    std::string file;  // the shift file's bytes
  };
  // A full list, then a shift of it cut short: its shift file is left for
  // the next holder to finish.
  CutShortShift LeaveCutShortShift() {
    for (int k = 1; k <= 10; ++k) Play("N" + std::to_string(k), k, k, 2);
    CutShortShift cut;
    for (int k = 1; k <= 10; ++k) cut.rows[k - 1] = SlotRecord("J" + std::to_string(k), " 3/7/2024 ", k, k, 2);
    for (const std::string& row : cut.rows) cut.file += row + kEnd;
    WriteBytes("SCORES/SCORE.SHIFT", cut.file);
    return cut;
  }

  // The replay stops at the prompt, since the stream goes on to clear the screen after the key.
  // Slot k stands on screen row 8 + k, so slots 1 to 10 are rows 9 to 18, and element k - 1 of the
  // result is slot k. In each row, text column 12 is index 11.
  std::vector<std::string> ShownRows(const std::string& stream) {
    test::ReplayOnConsole(stream, "Press 'ENTER' To Continue!");
    std::vector<std::string> rows;
    for (int k = 1; k <= 10; ++k) rows.push_back(test::ConsoleRow(8 + k));
    return rows;
  }

  // dir_ must stay declared before cwd_, whose initializer reads dir_.path(): members are built in
  // the order of declaration.
  test::TempDir dir_;
  test::ScopedCwd cwd_{dir_.path()};
  test::ScriptedCaller caller_;
};

// Pins the slot layout: the name padded to 20, four blanks and the date, then moves, score and
// tile right-aligned in 8, 8 and 7 columns. The date is not padded to a fixed width, so 3/7/2024
// gives 57 characters and 12/31/2024 gives 59.
TEST_F(ScoresTest, RecordIsDisplayTextWithItsDateAndTerminator) {
  struct DateCase {
    platform::LocalDate date;
    std::string field;
  };
  // clang-format off
  const DateCase dates[] = {
      {{2024, 3, 7}, " 3/7/2024 "},
      {{2024, 12, 31}, " 12/31/2024 "},
  };
  // clang-format on
  for (const DateCase& dc : dates) {
    SCOPED_TRACE(dc.field);
    // Starting from an empty SCORES puts each date's game in slot 1. Otherwise the second case
    // would land in slot 2.
    fs::remove_all("SCORES");
    fs::create_directory("SCORES");
    clock_->SetToday(dc.date);
    Play("Ann", 57, 1234, 128);
    EXPECT_EQ(ReadBytes(ScoreSlot(1)),
              "Ann" + Sp(17) + Sp(4) + dc.field + Sp(6) + "57" + Sp(4) + "1234" + Sp(4) + "128" + kEnd);
  }
}

// The alias does more than fill this record: it is stored back into RealName, so later code in the
// same run sees it as the real name.
TEST_F(ScoresTest, EmptyRealNameTakesTheAliasForTheRestOfTheRun) {
  door::DoorDropInfo.Alias = "Zed";
  Play("", 1, 2, 4);
  EXPECT_EQ(ReadBytes(ScoreSlot(1)), SlotRecord("Zed", " 3/7/2024 ", 1, 2, 4) + kEnd);
  EXPECT_EQ(door::DoorDropInfo.RealName, "Zed");
}

TEST_F(ScoresTest, FirstGameOfAKindFillsRowOneAndTheBulletin) {
  Play("Ann", 57, 1234, 128);
  EXPECT_TRUE(fs::exists(ScoreSlot(1)));
  EXPECT_FALSE(fs::exists(ScoreSlot(2)));
  EXPECT_FALSE(fs::exists(HofSlot(1))) << "only the selected list";

  const std::string stream = Show();
  const std::string ann = SlotRecord("Ann", " 3/7/2024 ", 57, 1234, 128);
  const std::vector<std::string> rows = ShownRows(stream);
  // Index 7 is screen column 8, where the row number begins. The number and its dot take four
  // characters before the record.
  EXPECT_EQ(rows[0].substr(7, 4 + ann.size()), " 1. " + ann);
  for (int k = 2; k <= 9; ++k) {
    EXPECT_EQ(rows[k - 1].substr(7, 4 + 52), " " + std::to_string(k) + ". " + kNobody);
  }
  // Row ten has no leading blank: numbers are right-aligned in two columns, so the text after them
  // starts in the same column on every row.
  EXPECT_EQ(rows[9].substr(7, 4 + 52), "10. " + kNobody);

  EXPECT_EQ(ReadBytes("SCORES.ANS"), Bulletin(false, {ann}));
  EXPECT_FALSE(fs::exists("HOF.ANS")) << "the other list's bulletin is not written";
  EXPECT_TRUE(stream.ends_with("\x1b[2J\x1b[1;1f")) << "the screen is cleared after the key";
}

TEST_F(ScoresTest, ListScreenLayoutAndColours) {
  for (const bool hof : {false, true}) {
    SCOPED_TRACE(hof ? "hall of fame" : "scoreboard");
    // The kind is a string, "1" for the hall of fame and "0" for the scoreboard. It must be set
    // before Play, because it selects the slot files written as well as the list shown.
    ScoreListKind = hof ? "1" : "0";
    Play("Ann", 57, 1234, hof ? 2048 : 128);
    const std::string stream = Show();
    test::ReplayOnConsole(stream, "Press 'ENTER' To Continue!");
    EXPECT_NE(stream.find("\x1b[24;1f\x1b[37m"), std::string::npos) << "the prompt in white";
    const auto attr = [](int column, int row) { return terminal::console::CellAt(column, row).attr; };

    const std::string title = hof ? "-= KAVRO HALL OF FAME =-" : "-= KAVRO SCOREBOARD =-";
    // Screen columns count from 1, so title_at - 1 blanks come before the title. The 22-character
    // scoreboard title starts at (80 - 22) / 2 = 29, which leaves 28 blanks before it and 81 - 29
    // - 22 = 30 after it.
    const int title_at = (80 - static_cast<int>(title.size())) / 2;
    EXPECT_EQ(test::ConsoleRow(2), Sp(title_at - 1) + title + Sp(81 - title_at - static_cast<int>(title.size())));
    EXPECT_EQ(attr(title_at, 2), 5);
    const std::string sub = hof ? "* LAST 10 PLAYERS TO REACH THE 2048 TILE *" : "* LAST 10 PLAYERS TO PLAY THE GAME *";
    const int sub_at = (80 - static_cast<int>(sub.size())) / 2;
    EXPECT_EQ(test::ConsoleRow(4).substr(sub_at - 1, sub.size()), sub);
    EXPECT_EQ(attr(sub_at, 4), 5);

    // Heading and rule start in column 10 and are 80 wide: their last nine
    // spaces wrap onto the next row.
    EXPECT_EQ(test::ConsoleRow(7),
              Sp(13) + "Name" + Sp(21) + "Date" + Sp(6) + "Moves" + Sp(3) + "Score" + Sp(3) + "Tile" + Sp(12));
    EXPECT_EQ(attr(14, 7), 15);
    EXPECT_EQ(test::ConsoleRow(8), Sp(11) + std::string(59, '=') + Sp(10));
    // Row numbers from column 8 in yellow, the text from column 12 in green;
    // the fields end under the last letters of their headings.
    const std::string row1 = test::ConsoleRow(9);
    EXPECT_EQ(row1.substr(7, 7), " 1. Ann");
    EXPECT_EQ(attr(9, 9), 14);
    EXPECT_EQ(attr(12, 9), 10);
    // The text starts at index 11. The name's 20 and the date part's 14 characters end before
    // index 45, and the 8 columns of moves end before 53, so "57" sits at 51 and 52, under the end
    // of "Moves".
    EXPECT_EQ(row1.substr(51, 2), "57");
    EXPECT_EQ(test::ConsoleRow(7).substr(48, 5), "Moves");
    EXPECT_EQ(row1.substr(57, 4), "1234");
    EXPECT_EQ(test::ConsoleRow(7).substr(56, 5), "Score");
    // The tile field ends at index 67 for either list, so the four digits of 2048 begin one place
    // before the three of 128.
    EXPECT_EQ(row1.substr(hof ? 64 : 65, hof ? 4 : 3), hof ? "2048" : "128");
    EXPECT_EQ(test::ConsoleRow(7).substr(64, 4), "Tile");
    EXPECT_EQ(test::ConsoleRow(18).substr(7, 4), "10. ");

    EXPECT_EQ(test::ConsoleRow(24).substr(26, 26), "Press 'ENTER' To Continue!");
  }
}

// Games of both kinds are recorded in one directory. Each list has its own slots and bulletin, and
// only the kind selected at the time is written.
TEST_F(ScoresTest, BothBulletinsByteForByte) {
  ScoreListKind = "1";
  Play("Bob", 900, 20000, 2048);
  Play("Cy", 1000, 21000, 2048);
  Show();
  EXPECT_EQ(ReadBytes("HOF.ANS"), Bulletin(true, {SlotRecord("Bob", " 3/7/2024 ", 900, 20000, 2048),
                                                  SlotRecord("Cy", " 3/7/2024 ", 1000, 21000, 2048)}));
  EXPECT_FALSE(fs::exists("SCORES.ANS"));

  ScoreListKind = "0";
  // A date with two-digit month and day makes the record two characters longer, and the bulletin
  // must carry that through.
  clock_->SetToday({2024, 12, 31});
  Play("Dee", 3, 8, 8);
  Show();
  EXPECT_EQ(ReadBytes("SCORES.ANS"), Bulletin(false, {SlotRecord("Dee", " 12/31/2024 ", 3, 8, 8)}));
}

TEST_F(ScoresTest, A2048GameGoesIntoTheHallOfFameOnly) {
  ScoreListKind = "1";
  Play("Ann", 950, 20480, 2048);
  EXPECT_EQ(ReadBytes(HofSlot(1)), SlotRecord("Ann", " 3/7/2024 ", 950, 20480, 2048) + kEnd);
  EXPECT_FALSE(fs::exists(ScoreSlot(1)));
}

// The first ten games fill slots 1 to 10 in order. The eleventh finds no empty slot, so slot k
// takes over the text of slot k + 1 and the new game goes into slot 10: P2 ends in slot 1 and P11
// in slot 10.
TEST_F(ScoresTest, EleventhGameDropsTheOldestAndShiftsTheRest) {
  for (int n = 1; n <= 11; ++n) {
    Play("P" + std::to_string(n), n, 10 * n, 2 * n);
    EXPECT_TRUE(fs::exists(ScoreSlot(std::min(n, 10))));
  }
  std::vector<std::string> expected;
  for (int n = 2; n <= 11; ++n) {
    expected.push_back(SlotRecord("P" + std::to_string(n), " 3/7/2024 ", n, 10 * n, 2 * n));
  }
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(ReadBytes(ScoreSlot(k)), expected[k - 1] + kEnd) << k;
  EXPECT_FALSE(fs::exists(ScoreSlot(11)));

  const std::vector<std::string> rows = ShownRows(Show());
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(rows[k - 1].substr(11, expected[k - 1].size()), expected[k - 1]) << k;
  }
  EXPECT_EQ(ReadBytes("SCORES.ANS"), Bulletin(false, expected));

  // Every slot and bulletin was replaced whole: no temporary file is left.
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator("SCORES")) {
    left.insert(entry.path().filename().string());
  }
  // The bulletin lies beside SCORES, not in it, so the current directory is searched too. The
  // regular-file test leaves out the SCORES directory itself.
  for (const auto& entry : fs::directory_iterator(".")) {
    if (entry.is_regular_file()) left.insert(entry.path().filename().string());
  }
  // The lock file stays, for every node to come.
  std::set<std::string> wanted{"SCORES.ANS", "SCORES.LCK"};
  for (int k = 1; k <= 10; ++k) wanted.insert(fs::path(ScoreSlot(k)).filename().string());
  // Comparing whole sets catches a leftover file as well as a missing slot, bulletin or lock file.
  EXPECT_EQ(left, wanted);
}

// The list ends at the first missing slot, so slots 2 and 3 are not shown while slot 1 is absent.
// The next game takes that first gap and leaves the later slots byte for byte as they were, with
// no shift.
TEST_F(ScoresTest, MissingFirstSlotEmptiesTheListAndIsFilledNext) {
  const std::string later = SlotRecord("Old", " 1/2/2023 ", 5, 6, 8) + kEnd;
  WriteBytes(ScoreSlot(2), later);
  WriteBytes(ScoreSlot(3), later);
  const std::vector<std::string> rows = ShownRows(Show());
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(rows[k - 1].substr(11, 52), kNobody) << k;
  EXPECT_EQ(ReadBytes("SCORES.ANS"), Bulletin(false, {}));

  Play("Ann", 1, 2, 4);
  EXPECT_EQ(ReadBytes(ScoreSlot(1)), SlotRecord("Ann", " 3/7/2024 ", 1, 2, 4) + kEnd);
  EXPECT_EQ(ReadBytes(ScoreSlot(2)), later);
  EXPECT_EQ(ReadBytes(ScoreSlot(3)), later);
  EXPECT_FALSE(fs::exists(ScoreSlot(4)));
}

// Writing keeps a long record whole, but reading returns at most 64 characters. A 30-character
// name makes 30 + 14 + 8 + 8 + 7 = 67, so what the screen, the bulletin and a shift lose is the
// last three characters, the digits of the tile.
TEST_F(ScoresTest, ThirtyCharacterNameIsKeptWholeShownAndShiftedAsSixtyFour) {
  const std::string name = "Abcdefghij Klmnopqrst Uvwxyzab";
  ASSERT_EQ(name.size(), 30u);
  const std::string whole = SlotRecord(name, " 3/7/2024 ", 57, 1234, 128);
  ASSERT_EQ(whole.size(), 67u);

  Play("First", 1, 2, 2);
  Play(name, 57, 1234, 128);
  EXPECT_EQ(ReadBytes(ScoreSlot(2)), whole + kEnd) << "not cut";
  const std::vector<std::string> rows = ShownRows(Show());
  EXPECT_EQ(ReadBytes("SCORES.ANS"),
            Bulletin(false, {SlotRecord("First", " 3/7/2024 ", 1, 2, 2), whole.substr(0, 64)}));
  EXPECT_EQ(rows[1].substr(11, 64), whole.substr(0, 64));
  // The text fills indexes 11 to 74, which leaves five blank columns in the 80-column row.
  EXPECT_EQ(rows[1].substr(75), Sp(5)) << "only 64 characters shown";

  // Games 3 to 10 fill the remaining slots and game 11 causes one shift. That shift moves the long
  // record from slot 2 to slot 1 and writes back only the 64 characters it read.
  for (int n = 3; n <= 11; ++n) Play("N" + std::to_string(n), n, n, 2);
  EXPECT_EQ(ReadBytes(ScoreSlot(1)), whole.substr(0, 64) + kEnd);
}

TEST_F(ScoresTest, SlotWithoutTerminatorReadsOnWithEndOfFileCharacters) {
  WriteBytes(ScoreSlot(1), "ABC");
  Show();
  const std::string padded = "ABC" + std::string(61, kPast);
  EXPECT_EQ(ReadBytes("SCORES.ANS"), Bulletin(false, {padded}));

  // A shift carries the padded text on.
  for (int k = 2; k <= 10; ++k) WriteBytes(ScoreSlot(k), "R" + std::to_string(k) + kEnd);
  // With all ten slots present this game shifts the list. R2 ends with its terminator, so it moves
  // to slot 1 without any padding.
  Play("Ann", 1, 2, 4);
  EXPECT_EQ(ReadBytes(ScoreSlot(1)), std::string("R2") + kEnd);
  // Puts unterminated text into slot 2 so that the next shift must read it. In slot 1 it comes out
  // as 64 characters, now followed by a real terminator.
  WriteBytes(ScoreSlot(2), "XYZ");
  Play("Bob", 1, 2, 4);
  EXPECT_EQ(ReadBytes(ScoreSlot(1)), "XYZ" + std::string(61, kPast) + kEnd);
  EXPECT_EQ(ReadBytes(ScoreSlot(10)), SlotRecord("Bob", " 3/7/2024 ", 1, 2, 4) + kEnd);
}

TEST_F(ScoresTest, WithoutScoresDirectoryRecordingFailsAndTheListStillShows) {
  fs::remove("SCORES");
  try {
    Play("Ann", 1, 2, 4);
    ADD_FAILURE() << "recording without SCORES succeeded";
  } catch (const FileError& error) {
    EXPECT_EQ(ErrorKindName(error), "FileError");
    const std::string message = error.what();
    EXPECT_NE(message.find("SCORES/SCORE.001"), std::string::npos) << message;
    // The system's reason is compared through strerror, so the check does not depend on the
    // wording a C library uses for ENOENT.
    EXPECT_NE(message.find(std::strerror(ENOENT)), std::string::npos) << message;
  }
  EXPECT_FALSE(fs::exists("SCORES")) << "never created";

  // The list needs no SCORES directory: a slot that cannot be found counts as empty, and the
  // bulletin is written beside that directory.
  const std::vector<std::string> rows = ShownRows(Show());
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(rows[k - 1].substr(11, 52), kNobody) << k;
  EXPECT_EQ(ReadBytes("SCORES.ANS"), Bulletin(false, {}));
}

TEST_F(ScoresTest, UnreadableSlotStopsWithAFileError) {
  for (int k = 1; k <= 10; ++k) Play("N", k, k, 2);
  // A slot that exists but cannot be read, whoever runs the test.
  fs::remove(ScoreSlot(5));
  // Reading a directory fails even for root, which removed permission bits would not ensure. This
  // is an error, not an empty slot: treating it as empty would record Bob there and hide the
  // fault.
  fs::create_directory(ScoreSlot(5));
  EXPECT_THROW(Show(), FileError);
  EXPECT_THROW(Play("Bob", 1, 2, 4), FileError) << "the shift reads slot 5";
}

// A file-layer hook for one scope.
struct ScopedFileHook {
  // The hook is asked before a file operation: 0 lets it go on, and an errno value makes it fail
  // with that error. The destructor sets an empty hook, not the previous one, so two of these must
  // not be nested.
  explicit ScopedFileHook(platform::FileHook hook) { platform::SetFileHook(std::move(hook)); }
  ~ScopedFileHook() { platform::SetFileHook({}); }
  // A copy would clear the hook when it went away, while the first object's scope was still
  // running.
  ScopedFileHook(const ScopedFileHook&) = delete;
  ScopedFileHook& operator=(const ScopedFileHook&) = delete;
};

// On a distributed filesystem a file another machine has just replaced by
// rename can answer an open or a read with ESTALE: opened again by name, it
// reads right. One that keeps answering so is reported, not waited on.
TEST_F(ScoresTest, StaleHandleOnASlotOrShiftFileIsOpenedAgainAFewTimesThenReported) {
  const CutShortShift cut = LeaveCutShortShift();
  const ScoreRows& journal = cut.rows;
  std::map<std::string, int> refused;
  {
    const ScopedFileHook hook([&refused](platform::FileOp op, const std::string& path) {
      if (op != platform::FileOp::kOpen && op != platform::FileOp::kRead) return 0;
      const std::string name = fs::path(path).filename().string();
      if (!name.starts_with("SCORE.") || name.starts_with(".")) return 0;
      // Twice at the open, then twice at the read, for each file.
      return refused[name + (op == platform::FileOp::kOpen ? " open" : " read")]++ < 2 ? ESTALE : 0;
    });
    Play("Bob", 1, 2, 4);
  }
  EXPECT_FALSE(fs::exists("SCORES/SCORE.SHIFT"));
  for (int k = 1; k <= 9; ++k) EXPECT_EQ(ReadBytes(ScoreSlot(k)), journal[k] + kEnd) << k;
  EXPECT_EQ(ReadBytes(ScoreSlot(10)), SlotRecord("Bob", " 3/7/2024 ", 1, 2, 4) + kEnd);
  for (const char* name : {"SCORE.SHIFT open", "SCORE.SHIFT read", "SCORE.002 open", "SCORE.002 read"}) {
    EXPECT_GT(refused[name], 2) << name;
  }

  const auto before = ReadBytes(ScoreSlot(1));
  int tries = 0;
  {
    const ScopedFileHook hook([&tries](platform::FileOp op, const std::string& path) {
      if (op != platform::FileOp::kRead || !path.ends_with("SCORE.002")) return 0;
      ++tries;
      return ESTALE;
    });
    try {
      Play("Late", 1, 2, 4);
      ADD_FAILURE() << "recorded";
    } catch (const FileError& error) {
      EXPECT_EQ(std::string(error.what()), "Cannot read SCORES/SCORE.002: Stale file handle");
    }
  }
  EXPECT_EQ(tries, platform::kStaleRetries + 1);
  EXPECT_EQ(ReadBytes(ScoreSlot(1)), before) << "nothing recorded";
}

// A node that fails while it finishes a shift from the shift file (here the
// disk fails a slot's fsync) leaves the file, so the next holder finishes it.
TEST_F(ScoresTest, ShiftFileOutlivesAFailedFinishAndTheNextHolderFinishesIt) {
  const CutShortShift cut = LeaveCutShortShift();
  const ScoreRows& journal = cut.rows;
  const std::string& shift = cut.file;
  platform::SetSyncFault(
      [](const std::string& path) { return path.find("/.SCORE.005.") != std::string::npos ? EIO : 0; });
  EXPECT_THROW(Play("Bob", 1, 2, 4), FileError);
  platform::SetSyncFault({});
  EXPECT_EQ(ReadBytes("SCORES/SCORE.SHIFT"), shift) << "the shift file went before the slots were in";
  Play("Bob", 1, 2, 4);
  EXPECT_FALSE(fs::exists("SCORES/SCORE.SHIFT"));
  for (int k = 1; k <= 9; ++k) EXPECT_EQ(ReadBytes(ScoreSlot(k)), journal[k] + kEnd) << k;
  EXPECT_EQ(ReadBytes(ScoreSlot(10)), SlotRecord("Bob", " 3/7/2024 ", 1, 2, 4) + kEnd);
}

// A shift file of any size (here 8 GiB, sparse) is read only as far as a
// shift file can reach: it is no shift, goes, and the game is recorded.
TEST_F(ScoresTest, HugeShiftFileIsNoShiftAndTheGameIsRecorded) {
  for (int k = 1; k <= 10; ++k) Play("N" + std::to_string(k), k, k, 2);
  WriteBytes("SCORES/SCORE.SHIFT", "");
  // The shift is done in 64 bits because 8 << 30 does not fit in a 32-bit int. Extending the file
  // this way allocates no data blocks on a filesystem with sparse files.
  ASSERT_EQ(truncate("SCORES/SCORE.SHIFT", std::int64_t{8} << 30), 0);
  Play("Bob", 1, 2, 4);
  EXPECT_FALSE(fs::exists("SCORES/SCORE.SHIFT"));
  EXPECT_EQ(ReadBytes(ScoreSlot(10)), SlotRecord("Bob", " 3/7/2024 ", 1, 2, 4) + kEnd);
}

// A full list's shift: the whole new list is durable in its shift file
// before the first slot changes, every slot's bytes before its new name, the
// directory after the last rename, and only then does the shift file go.
TEST_F(ScoresTest, ShiftIsDurableInItsShiftFileBeforeAnySlotChanges) {
  for (int k = 1; k <= 10; ++k) Play("N" + std::to_string(k), k, k, 2);
  std::vector<std::pair<platform::FileOp, std::string>> ops;
  bool shift_file_gone_early = false;
  {
    const ScopedFileHook hook([&](platform::FileOp op, const std::string& path) {
      // Reduced to their base names, temporary files can be matched by prefix, such as
      // ".SCORE.SHIFT." followed by whatever makes the name unique.
      ops.emplace_back(op, op == platform::FileOp::kSyncDirectory ? path : fs::path(path).filename().string());
      // The shift file must still be there whenever a slot is renamed.
      if (op == platform::FileOp::kRename && path.find("SCORE.0") != std::string::npos &&
          !fs::exists("SCORES/SCORE.SHIFT")) {
        shift_file_gone_early = true;
      }
      return 0;
    });
    Play("Bob", 1, 2, 4);
  }
  // Gives the index of the first matching operation at or after `from`, or npos. As npos is the
  // largest size_t, a missing step on the left of EXPECT_LT fails the check by itself.
  const auto at = [&ops](platform::FileOp op, const std::string& name, std::size_t from = 0) {
    for (std::size_t i = from; i < ops.size(); ++i) {
      if (ops[i].first == op && ops[i].second.starts_with(name)) return i;
    }
    return std::string::npos;
  };
  using platform::FileOp;
  const std::size_t shift_synced = at(FileOp::kSync, ".SCORE.SHIFT.");
  const std::size_t shift_renamed = at(FileOp::kRename, "SCORE.SHIFT");
  const std::size_t shift_durable = at(FileOp::kSyncDirectory, "SCORES", shift_renamed);
  const std::size_t first_slot = at(FileOp::kRename, "SCORE.0");
  // A missing slot rename has to be caught here: as npos on the right-hand side it would let the
  // comparisons below pass.
  ASSERT_NE(first_slot, std::string::npos);
  EXPECT_LT(shift_synced, shift_renamed);
  EXPECT_LT(shift_durable, first_slot) << "a slot changed before the shift file was durable";
  std::size_t last_slot = 0;
  for (int k = 1; k <= 10; ++k) {
    const std::string slot = fs::path(ScoreSlot(k)).filename().string();
    // Each of the ten temporary files must be synced before the first rename of any slot, not just
    // before its own.
    EXPECT_LT(at(FileOp::kSync, "." + slot + "."), first_slot) << slot << " synced late";
    last_slot = std::max(last_slot, at(FileOp::kRename, slot));
  }
  // The search starts from the last slot rename, so the directory sync that followed the shift
  // file's rename cannot satisfy it.
  EXPECT_NE(at(FileOp::kSyncDirectory, "SCORES", last_slot), std::string::npos);
  EXPECT_FALSE(shift_file_gone_early);
  EXPECT_FALSE(fs::exists("SCORES/SCORE.SHIFT"));
}

// A filesystem that refuses every lock: the game is not recorded unlocked.
TEST_F(ScoresTest, FilesystemThatRefusesTheLockIsReportedAndNothingIsRecorded) {
  Play("Ann", 1, 2, 4);
  // Installed after Ann's game, which needs the lock to be recorded. Bob would take slot 2, so
  // that slot's absence shows that nothing was written.
  const ScopedFileHook hook(
      [](platform::FileOp op, const std::string&) { return op == platform::FileOp::kLock ? ENOLCK : 0; });
  try {
    Play("Bob", 1, 2, 4);
    ADD_FAILURE() << "recorded without the lock";
  } catch (const FileError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot lock SCORES/SCORES.LCK: No locks available");
  }
  EXPECT_FALSE(fs::exists(ScoreSlot(2)));
}

// Nodes finishing games at the same moment, many times over: the slots end
// with exactly the last ten games, none lost and none twice, and a reader that
// takes no lock never sees a slot half written.
TEST(ScoresConcurrency, NodesRecordingAtOnceKeepExactlyTheLastTenGames) {
  // This test has no fixture and does not change the current directory, so each path is built from
  // dir.
  test::TempDir dir;
  fs::create_directory(dir / "SCORES");
  constexpr int kWriters = 3;
  constexpr int kGames = 60;
  std::vector<std::unique_ptr<test::DoorProcess>> writers;
  for (int w = 1; w <= kWriters; ++w) {
    test::DoorLaunch launch;
    launch.program = test::TestProgram("game_record_scores");
    launch.args = {dir.path().string(), std::to_string(w), std::to_string(kGames)};
    writers.push_back(std::make_unique<test::DoorProcess>(launch));
  }
  // Written once all the writers are launched, so that they can play their games against each
  // other and not one after another.
  WriteBytes(dir / "GO", "go");

  const auto all_done = [&] {
    for (int w = 1; w <= kWriters; ++w) {
      if (!fs::exists(dir / ("DONE." + std::to_string(w)))) return false;
    }
    return true;
  };
  // Bounds the polling if a writer hangs. The exit status and DONE checks after the loop then
  // report it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(100);
  int reads = 0;
  std::set<int> seen;
  while (!all_done() && std::chrono::steady_clock::now() < deadline) {
    for (int k = 1; k <= 10; ++k) {
      const fs::path slot = dir / ScoreSlot(k);
      if (!fs::exists(slot)) {
        // A slot is replaced by rename, so once it has been seen its name must exist at every
        // later moment, even in the middle of a shift.
        EXPECT_FALSE(seen.count(k)) << "slot " << k << " vanished";
        continue;
      }
      seen.insert(k);
      const std::string bytes = ReadBytes(slot);
      ++reads;
      // A whole slot is 57 to 59 characters, depending on the digits in the date, and one
      // terminator: 58 to 60 bytes. A shorter read would be a slot caught half written.
      ASSERT_TRUE(bytes.starts_with("W") && bytes.ends_with(std::string(1, kEnd)) && bytes.size() >= 58 &&
                  bytes.size() <= 60)
          << "slot " << k << " read as [" << bytes << "]";
    }
  }
  for (auto& writer : writers) EXPECT_EQ(writer->WaitExit(std::chrono::seconds(30)), 0);
  for (int w = 1; w <= kWriters; ++w) {
    EXPECT_EQ(ReadBytes(dir / ("DONE." + std::to_string(w))), "done\n") << "writer " << w;
  }
  EXPECT_GT(reads, 0);

  // Each writer's games in the slots are its latest ones, oldest first, and
  // the ten add up.
  std::map<int, std::vector<int>> games_of;
  std::set<std::string> names;
  for (int k = 1; k <= 10; ++k) {
    const std::string bytes = ReadBytes(dir / ScoreSlot(k));
    ASSERT_TRUE(bytes.size() > 7 && bytes.ends_with(std::string(1, kEnd))) << k;
    int writer = 0;
    int game = 0;
    ASSERT_EQ(std::sscanf(bytes.c_str(), "W%d-%d", &writer, &game), 2) << bytes;
    names.insert(bytes.substr(0, 20));
    games_of[writer].push_back(game);
    char expected_tail[64];
    // The same right-aligned widths as in a slot, 8, 8 and 7, then the terminator. Moves and score
    // must both match the game number in the name, so a record mixed from two games fails.
    std::snprintf(expected_tail, sizeof expected_tail, "%8d%8d%7d%c", game, game * 10, 64, kEnd);
    EXPECT_TRUE(bytes.ends_with(expected_tail)) << bytes;
  }
  EXPECT_EQ(names.size(), 10u) << "a game twice";
  for (const auto& [writer, games] : games_of) {
    for (std::size_t i = 0; i < games.size(); ++i) {
      // The last ten games overall hold an unbroken run from the end of each writer's own games. A
      // writer with 4 slots must show 57, 58, 59 and 60; a gap means a lost game.
      EXPECT_EQ(games[i], kGames - static_cast<int>(games.size()) + 1 + static_cast<int>(i))
          << "writer " << writer << ": a game lost or out of order";
    }
  }
  EXPECT_FALSE(fs::exists(dir / ScoreSlot(11)));
  for (const auto& entry : fs::directory_iterator(dir / "SCORES")) {
    const std::string name = entry.path().filename().string();
    // Slots 001 to 010 and the lock file may stay. A shift file or a temporary file fails this
    // check.
    EXPECT_TRUE(name.starts_with("SCORE.0") || name == "SCORES.LCK") << "left behind: " << entry.path();
  }
}

// A name as a board's DOOR32.SYS gives it, on a caller record that is
// otherwise the fixture's.
void NameFromDoor32Sys(const fs::path& dir, const std::string& name) {
  const std::string path = (dir / "DOOR32.SYS").string();
  // The name is given on both the sixth and the seventh line. The temporary stream closes the file
  // before ReadDoor32Sys opens it.
  std::ofstream(path, std::ios::binary) << "2\r\n5\r\n\r\n\r\n1\r\n" << name << "\r\n" << name << "\r\n";
  // Reading the drop file changes the caller record, so the whole record is saved and put back,
  // and only the name as the reader delivers it is kept.
  const door::TDoorDropInfo kept = door::DoorDropInfo;
  door::ReadDoor32Sys(path);
  const std::string real_name = door::DoorDropInfo.RealName;
  door::DoorDropInfo = kept;
  door::DoorDropInfo.RealName = real_name;
}

// A caller whose name holds a terminal's control sequence records a game; a
// later caller looking at the list and at the bulletin gets none of it.
TEST_F(ScoresTest, NamesWithControlSequencesNeverReachAnotherCaller) {
  const struct {
    const char* what;
    std::string sequence;
    std::string never_sent;  // the door itself never sends this
    std::string shown;       // the name as every screen shows it
    // clang-format off
  } cases[] = {
      {"window title", "\x1b]0;owned\x07", "\x1b]", "A ]0;owned B"},
      {"clear screen", "\x1b[2J", "A\x1b[2J", "A [2JB"},
      {"alternate screen", "\x1b[?1049h", "\x1b[?1049h", "A [?1049hB"},
      {"status report", "\x1b[5n", "\x1b[5n", "A [5nB"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs its record in slot 1, which is the slot examined at the end.
    fs::remove_all("SCORES");
    fs::create_directory("SCORES");
    NameFromDoor32Sys(dir_.path(), "A" + c.sequence + "B");
    Moves = 3;
    RecordGameResult();

    // The viewer gets another name, so the recorded name can reach the streams only from the slot
    // or the bulletin.
    door::DoorDropInfo.RealName = "Second Caller";
    const std::string list = Show();
    caller_.Take();
    door::DoorDisplayFile("SCORES.ANS");  // the menu's [S]cores
    const std::string bulletin = caller_.Take();
    for (const std::string& stream : {list, bulletin}) {
      // The list clears the screen itself, so for that case the search text includes the name's
      // leading A. A bare clear sequence would be found in any list.
      EXPECT_EQ(stream.find(c.never_sent), std::string::npos) << stream;
      EXPECT_EQ(stream.find('\x07'), std::string::npos);
      EXPECT_NE(stream.find(c.shown), std::string::npos) << stream;
    }
    // The control byte must already be gone from the file, not just from the screen. In the
    // expected names a blank stands in its place.
    EXPECT_EQ(ReadBytes(ScoreSlot(1)).find('\x1b'), std::string::npos);
  }
}

TEST_F(ScoresTest, NameWithTheSlotTerminatorIsRecordedAndShiftedTwiceWhole) {
  for (int k = 1; k <= 10; ++k) Play("N" + std::to_string(k), k, k, 2);
  // The name contains 0xFA, the same byte as kEnd. Written as it is, the record would be read back
  // as just "Jos" at the next shift; it is stored with a blank there.
  NameFromDoor32Sys(dir_.path(), "Jos\xfaRamos");
  Moves = 40;
  Score = 400;
  HighestTile = 64;
  RecordGameResult();
  const std::string whole = SlotRecord("Jos Ramos", " 3/7/2024 ", 40, 400, 64);
  EXPECT_EQ(ReadBytes(ScoreSlot(10)), whole + kEnd);
  Play("Later1", 1, 1, 2);
  Play("Later2", 1, 1, 2);
  // Two later games make two shifts, so the record is read and rewritten twice on its way from
  // slot 10 to slot 8.
  EXPECT_EQ(ReadBytes(ScoreSlot(8)), whole + kEnd);
  EXPECT_EQ(ShownRows(Show())[7].substr(11, whole.size()), whole);
}

// A link or FIFO planted at a slot path is an empty slot: never followed,
// never waited on, and replaced by the next game recorded there.
TEST_F(ScoresTest, LinkOrFifoAtASlotIsAnEmptySlotThatTheNextGameReplaces) {
  const fs::path outside = dir_ / "outside.txt";
  // The content has the form of a valid slot, terminator included, so following the link would
  // give a row that shows up in the stream.
  WriteBytes(outside, "SECRET" + std::string(1, kEnd));
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "fifo" : "link");
    fs::remove_all("SCORES");
    fs::create_directory("SCORES");
    for (int k = 1; k <= 9; ++k) Play("N" + std::to_string(k), k, k, 2);
    if (fifo) {
      // Opening a FIFO for reading normally blocks until a writer comes, so a plain open here
      // would hang the list.
      ASSERT_EQ(::mkfifo(ScoreSlot(10).c_str(), 0666), 0);
    } else {
      fs::create_symlink(outside, ScoreSlot(10));
    }
    const std::string stream = Show();
    EXPECT_EQ(stream.find("SECRET"), std::string::npos);
    EXPECT_EQ(ShownRows(stream)[9].substr(11, 52), kNobody);
    EXPECT_EQ(ReadBytes("SCORES.ANS").find("SECRET"), std::string::npos);

    Play("Ann", 1, 2, 4);
    // symlink_status looks at the entry itself. status would follow a link and call it regular
    // because of its target.
    EXPECT_EQ(fs::symlink_status(ScoreSlot(10)).type(), fs::file_type::regular);
    EXPECT_EQ(ReadBytes(ScoreSlot(10)), SlotRecord("Ann", " 3/7/2024 ", 1, 2, 4) + kEnd);
    EXPECT_EQ(ReadBytes(ScoreSlot(1)), SlotRecord("N1", " 3/7/2024 ", 1, 1, 2) + kEnd) << "no shift";
    // The target still holds its first bytes, so the new record replaced the link and was not
    // written through it.
    EXPECT_EQ(ReadBytes(outside), "SECRET" + std::string(1, kEnd));
  }
}

TEST_F(ScoresTest, LinkAtABulletinIsReplacedNotWrittenThrough) {
  const fs::path outside = dir_ / "outside.txt";
  WriteBytes(outside, "keep me");
  // The list publishes to this name, so writing through the link would overwrite outside.txt.
  fs::create_symlink(outside, "SCORES.ANS");
  Play("Ann", 1, 2, 4);
  Show();
  EXPECT_EQ(fs::symlink_status("SCORES.ANS").type(), fs::file_type::regular);
  EXPECT_EQ(ReadBytes("SCORES.ANS"), Bulletin(false, {SlotRecord("Ann", " 3/7/2024 ", 1, 2, 4)}));
  EXPECT_EQ(ReadBytes(outside), "keep me");
}

// A type of its own, so that EXPECT_THROW is met only by the handler set in the test and not by a
// FileError from the lock.
struct TimeUp : std::runtime_error {
  TimeUp() : std::runtime_error("time up") {}
};

// Another node holds the lock and never lets go: the wait still ends when
// the caller's time is up, as that limit's handler says.
TEST_F(ScoresTest, WaitForTheLockEndsAtTheTimeLimit) {
  for (int k = 1; k <= 3; ++k) Play("N" + std::to_string(k), k, k, 2);
  const auto before = std::vector<std::string>{ReadBytes(ScoreSlot(1)), ReadBytes(ScoreSlot(3))};
  // Both holders are in this process, so the test depends on a lock that conflicts between two
  // holders there, not just between processes.
  const platform::DirectoryLock other_node("SCORES", "SCORES.LCK");
  ASSERT_TRUE(other_node.held());
  door::DoorDropInfo.TimeLeft = 60;
  door::DoorState.RunStart = platform::NowMs();
  // The handler ends the wait by throwing out of it. The exception passes through RecordGameResult
  // before the game is written.
  door::DoorState.OnTimeExpired = [] { throw TimeUp(); };
  const platform::Millis start = platform::NowMs();
  EXPECT_THROW(Play("Late", 1, 1, 2), TimeUp);
  // 60 seconds are left at the start, so the exception is due at about 60,000 ms. The lower bound
  // shows that the call really waited, the upper one that it stopped soon after the limit.
  EXPECT_GE(platform::NowMs() - start, 59'000);
  EXPECT_LE(platform::NowMs() - start, 62'000);
  EXPECT_FALSE(fs::exists(ScoreSlot(4)));
  EXPECT_EQ(ReadBytes(ScoreSlot(3)), before[1]);
}

// One node shows its list while another records and publishes: the first
// node's key comes after, and the bulletin must still hold the newer game.
TEST_F(ScoresTest, BulletinNeverGoesBackToRowsReadBeforeAnotherNodesGame) {
  for (int k = 1; k <= 4; ++k) Play("N" + std::to_string(k), k, k, 2);
  caller_.Take();
  // Watches this node's own output for the prompt, which shows that the old rows have been read
  // and drawn. Only then does the second process record its game, and ENTER is sent after that
  // process has exited, so ShowScoreList cannot return earlier.
  std::thread other_node([this] {
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (seen.find("Press 'ENTER' To Continue!") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      seen += caller_.Take();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    test::DoorLaunch launch;
    launch.program = test::TestProgram("record_game_step");
    launch.args = {dir_.path().string()};
    test::DoorProcess step(launch);
    EXPECT_EQ(step.WaitExit(std::chrono::seconds(30)), 0);
    caller_.Send("\r");
  });
  ShowScoreList();
  // The thread uses caller_ and the test's directory, so it must end before the files are checked
  // and the fixture goes away.
  other_node.join();
  const std::string bulletin = ReadBytes("SCORES.ANS");
  EXPECT_NE(bulletin.find("Fault Tester"), std::string::npos) << bulletin;
  // Four games were there before, so the other node's game is in slot 5.
  EXPECT_EQ(ReadBytes(ScoreSlot(5)).substr(0, 12), "Fault Tester");
}

// A line of 80 columns wraps on a terminal that wraps at column 80 and
// shifts every later line of the bulletin down one row.
TEST_F(ScoresTest, NoBulletinLineIsWiderThan79Columns) {
  const std::string longest = std::string(64, 'W');
  for (const bool hof : {false, true}) {
    SCOPED_TRACE(hof ? "hall of fame" : "scoreboard");
    ScoreRows rows;
    // 64 characters is the most that a read returns for a slot, so rows filled with it are the
    // widest a bulletin can get.
    rows.fill(longest);
    const std::string text = BulletinText(hof ? HallOfFame : Scoreboard, rows);
    std::size_t lines = 0;
    for (std::size_t from = 0, end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2) {
      std::string line = text.substr(from, end - from);
      for (std::size_t esc; (esc = line.find('\x1b')) != std::string::npos;) {
        // Removes everything from ESC up to and including the closing m. For ESC[37m at index 0
        // the m is at index 4, so 4 - 0 + 1 = 5 characters go.
        line.erase(esc, line.find('m', esc) - esc + 1);  // colour sequences take no column
      }
      EXPECT_LE(line.size(), 79u) << "line " << lines + 1 << ": [" << line << "]";
      ++lines;
    }
    // The fixed count also guards the loop above: text without line ends would otherwise pass with
    // no line checked.
    EXPECT_EQ(lines, 20u);
  }
}

TEST_F(ScoresTest, CallerWhoHangsUpAtTheListStillHasTheGamePublished) {
  Play("Ann", 1, 2, 4);
  // With the keys ended, the prompt throws KeysRanOut where it would have waited. The bulletin is
  // complete all the same, so publishing must not depend on the key being pressed.
  caller_.EndKeys();
  EXPECT_THROW(ShowScoreList(), test::KeysRanOut);
  EXPECT_EQ(ReadBytes("SCORES.ANS"), Bulletin(false, {SlotRecord("Ann", " 3/7/2024 ", 1, 2, 4)}));
}

}  // namespace
}  // namespace kavro::game
