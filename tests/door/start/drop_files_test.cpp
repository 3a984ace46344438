/*
 * Writes drop files to a temporary directory, runs the four readers on them and compares the
 * global DoorDropInfo with a whole expected record, so a field that a reader must leave alone is
 * checked as well as those it sets. The table holds ordinary and broken forms of each format;
 * separate tests cover the comm type's range, control bytes in names, a missing file and a read
 * error. As the readers fill a global, the tests put it back with DoorResetRecords.
 */
#include "door/start/drop_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "door/dialogs/text_file.h"
#include "door/run/door_records.h"
#include "door/start/kit_defaults.h"
#include "tests/support/case_printer.h"
#include "tests/support/temp_dir.h"

namespace kavro::door {
namespace {

using kavro::test::PrintTo;

using Reader = void (*)(const std::string&);

// Compares member by member so that a failure names the field. A field added to the record needs a
// line here, or the readers' handling of it goes unchecked.
void ExpectInfo(const TDoorDropInfo& got, const TDoorDropInfo& want) {
  EXPECT_EQ(got.SecurityLevel, want.SecurityLevel);
  EXPECT_EQ(got.Alias, want.Alias);
  EXPECT_EQ(got.BaudRate, want.BaudRate);
  EXPECT_EQ(got.CleanMode, want.CleanMode);
  EXPECT_EQ(got.CommHandle, want.CommHandle);
  EXPECT_EQ(got.CommType, want.CommType);
  EXPECT_EQ(got.AsciiOnly, want.AsciiOnly);
  EXPECT_EQ(got.FairyMode, want.FairyMode);
  EXPECT_EQ(got.TimeLeft, want.TimeLeft);
  EXPECT_EQ(got.Node, want.Node);
  EXPECT_EQ(got.RealName, want.RealName);
  EXPECT_EQ(got.UserRecord, want.UserRecord);
  EXPECT_EQ(got.Registered, want.Registered);
}

// A file of `count` lines, "x" unless given; joined with line_end.
std::string Lines(int count, std::map<int, std::string> given, const std::string& line_end = "\r\n") {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    auto it = given.find(n);
    // Lines are numbered from 1, and a key above count is silently left out. The x filler is no
    // number, so in a numeric position it also exercises the reader's fallback.
    text += (it == given.end() ? std::string("x") : it->second) + line_end;
  }
  return text;
}

std::string Joined(const std::vector<std::string>& lines, const std::string& line_end = "\r\n") {
  std::string text;
  // The last line gets its end too, which is why the case of an unfinished last line spells out
  // its text by hand.
  for (const std::string& l : lines) text += l + line_end;
  return text;
}

// A record that differs from the defaults in every field, to show what a reader leaves alone.
const TDoorDropInfo kPrefilled{.SecurityLevel = 50,
                               .Alias = "old alias",
                               .BaudRate = 1200,
                               .CleanMode = true,
                               .CommHandle = 77,
                               .CommType = 2,
                               .AsciiOnly = 1,
                               .FairyMode = true,
                               .TimeLeft = 99,
                               .Node = 9,
                               .RealName = "old name",
                               .UserRecord = 4,
                               .Registered = true};

struct DropCase {
  // The test name is made from this by replacing what is not a letter or digit, so two names must
  // not differ in punctuation alone.
  const char* name;
  // The comm type comes from a different place in each format: a number in door32, the port text
  // in door.sys and dorinfo, and a word in the info file, where LOCAL is 0, telnet 2, WC5 3 and
  // other or empty text 1. In door.sys the colon counts: COM12: gives handle 12, but COM1 without
  // it gives handle 0.
  Reader reader;
  // Units differ between formats: door.sys gives the time in seconds (1800 stays 1800), the others
  // in minutes (45 becomes 45 * 60 = 2700). User numbers in door32 and door.sys are stored one
  // lower, 7 as 6 and 12 as 11, and an unreadable one in door.sys gives 0, not -1; the info file's
  // 7 is stored as 7.
  std::string content;
  // Empty braces start from the defaults. kPrefilled starts from other values, which tells a field
  // the reader writes from one it skips: door.sys with COM0: keeps comm type 2, and the dorinfo
  // reader keeps node 9.
  TDoorDropInfo before;
  // Members not named in an initializer hold their defaults, and those are then expected too.
  // Numbers may have blanks in front but nothing behind: a tab and 5 reads as 5, while "3 ", "12a"
  // and 99999999999 are refused. A refused baud rate becomes 57600 for door32 and 38400 for the
  // other formats, and a refused door32 handle becomes -1.
  TDoorDropInfo after;
};

// clang-format off
const DropCase kCases[] = {
    {"door32 typical", ReadDoor32Sys,
     Joined({"2", "312", "", "BBS", "7", "Test User", "Tester", "20", "45", "1", "3"}), {},
     {.SecurityLevel = 20, .Alias = "Tester", .BaudRate = 57600, .CommHandle = 312, .CommType = 2,
      .AsciiOnly = 0, .TimeLeft = 45 * 60, .Node = 3, .RealName = "Test User", .UserRecord = 6}},
    {"door32 ascii, LF ends, blanks kept in names (a tab as a space), extra lines ignored", ReadDoor32Sys,
     Joined({" 258", "\t5", "38400", "", "1", " Test User ", "Tester\t", "-5", "0", "0", "12", "99",
             "junk"}, "\n"),
     {},
     {.SecurityLevel = -5, .Alias = "Tester ", .BaudRate = 38400, .CommHandle = 5, .CommType = 1,
      .AsciiOnly = 1, .TimeLeft = 0, .Node = 12, .RealName = " Test User ", .UserRecord = 0}},
    {"door32 of three lines", ReadDoor32Sys, Joined({"2", "312", "19200"}), {},
     {.BaudRate = 19200, .CommHandle = 312, .CommType = 2, .TimeLeft = 0}},
    {"door32 last line without its end", ReadDoor32Sys, "2\r\n7\r\n\r\n\r\n\r\nA\r\nB\r\n1\r\n2\r\n1\r\n4",
     {}, {.SecurityLevel = 1, .Alias = "B", .BaudRate = 57600, .CommHandle = 7, .CommType = 2,
          .TimeLeft = 120, .Node = 4, .RealName = "A", .UserRecord = 0}},
    {"door32 numbers that are not numbers", ReadDoor32Sys,
     Joined({"two", "3 ", "12a", "", "+", "", "", "- 1", "99999999999", "x", "1.5"}), {},
     {.BaudRate = 57600, .CommHandle = -1, .CommType = 0, .AsciiOnly = 0, .TimeLeft = 0}},

    {"door.sys COM1:", ReadDoorSys,
     Lines(52, {{1, "COM1:"}, {4, "5"}, {5, "19200"}, {10, "Jane Doe"}, {15, "100"}, {18, "1800"},
                {20, "gr"}, {26, "12"}, {36, "JD"}}),
     {},
     {.SecurityLevel = 100, .Alias = "JD", .BaudRate = 19200, .CommHandle = 1, .CommType = 1,
      .AsciiOnly = 0, .TimeLeft = 1800, .Node = 5, .RealName = "Jane Doe", .UserRecord = 11}},
    {"door.sys COM0: leaves the comm type, GR with a blank is ascii", ReadDoorSys,
     Lines(52, {{1, "COM0:"}, {20, "GR "}}, "\n"), kPrefilled,
     {.SecurityLevel = 0, .Alias = "x", .BaudRate = 38400, .CleanMode = true, .CommHandle = 0,
      .CommType = 2, .AsciiOnly = 1, .FairyMode = true, .TimeLeft = 0, .Node = 0, .RealName = "x",
      .UserRecord = 0, .Registered = true}},
    {"door.sys COM1 without colon", ReadDoorSys, Lines(52, {{1, "COM1"}, {20, "GR"}}), {},
     {.Alias = "x", .BaudRate = 38400, .CommHandle = 0, .CommType = 0, .AsciiOnly = 0, .TimeLeft = 0,
      .RealName = "x", .UserRecord = 0}},
    {"door.sys COM12:", ReadDoorSys, Joined({"COM12:"}), {},
     {.BaudRate = 38400, .CommHandle = 12, .CommType = 1, .AsciiOnly = 1, .TimeLeft = 0}},
    {"door.sys empty", ReadDoorSys, "", {},
     {.BaudRate = 38400, .CommHandle = 0, .AsciiOnly = 1, .TimeLeft = 0, .UserRecord = 0}},

    {"dorinfo typical", ReadDorinfoDef,
     Joined({"MY BBS", "SYS", "OP", "COM2", "38400 BAUD,N,8,1", "0", "TEST", "USER", "CITY", "1", "30",
             "45", "-1"}),
     {},
     {.SecurityLevel = 30, .Alias = "TEST", .BaudRate = 38400, .CommHandle = 2, .CommType = 1,
      .AsciiOnly = 0, .TimeLeft = 45 * 60, .RealName = "TEST USER"}},
    {"dorinfo empty last name, baud, ascii", ReadDorinfoDef,
     Joined({"B", "S", "O", "COM0", "300 BAUD,N,8,1", "0", "TEST", "", "C", "0", "5", "1", "0"}, "\n"),
     {}, {.SecurityLevel = 5, .Alias = "TEST", .BaudRate = 300, .CommHandle = 0, .CommType = 0,
          .AsciiOnly = 1, .TimeLeft = 60, .RealName = "TEST"}},
    {"dorinfo baud without a space", ReadDorinfoDef, Joined({"", "", "", "COM1", "300"}), {},
     {.BaudRate = 38400, .CommHandle = 1, .CommType = 1, .AsciiOnly = 0, .TimeLeft = 0}},
    {"dorinfo short file keeps what it does not name", ReadDorinfoDef, Joined({"B", "S"}), kPrefilled,
     {.SecurityLevel = 0, .Alias = "", .BaudRate = 38400, .CleanMode = true, .CommHandle = 0,
      .CommType = 2, .AsciiOnly = 0, .FairyMode = true, .TimeLeft = 0, .Node = 9, .RealName = "",
      .UserRecord = 4, .Registered = true}},

    {"info typical", ReadInfoFile,
     Joined({"7", "3", "x", "fairy yes", "30", "Alias", "First", "Last", "5", "19200", "x", "telnet",
             "registered", "Clean Mode On"}),
     kPrefilled,
     {.SecurityLevel = 50, .Alias = "Alias", .BaudRate = 19200, .CleanMode = true, .CommHandle = 5,
      .CommType = 2, .AsciiOnly = 0, .FairyMode = true, .TimeLeft = 1800, .Node = 9,
      .RealName = "First Last", .UserRecord = 7, .Registered = true}},
    {"info WC5, no last name, flags off", ReadInfoFile,
     Joined({"0", "1", "", "FAIRY NO", "1", "A", "First", "", "0", "", "", "wc5", "unregistered",
             "CLEAN MODE OFF"}),
     kPrefilled,
     {.SecurityLevel = 50, .Alias = "A", .BaudRate = 38400, .CleanMode = false, .CommHandle = 0,
      .CommType = 3, .AsciiOnly = 1, .FairyMode = false, .TimeLeft = 60, .Node = 9,
      .RealName = "First", .UserRecord = 0, .Registered = false}},
    {"info LOCAL", ReadInfoFile, Lines(14, {{12, "LOCAL"}}), kPrefilled,
     {.SecurityLevel = 50, .Alias = "x", .BaudRate = 38400, .CommHandle = 0, .CommType = 0,
      .AsciiOnly = 0, .TimeLeft = 0, .Node = 9, .RealName = "x x", .UserRecord = 0}},
    {"info other comm text", ReadInfoFile, Lines(14, {{12, "SERIAL"}}), {},
     {.Alias = "x", .BaudRate = 38400, .CommType = 1, .AsciiOnly = 0, .TimeLeft = 0, .RealName = "x x"}},
    {"info empty comm line", ReadInfoFile, Joined({"1", "3"}), {},
     {.BaudRate = 38400, .CommType = 1, .AsciiOnly = 0, .TimeLeft = 0, .UserRecord = 1}},
};
// clang-format on

class DropFileTest : public testing::TestWithParam<DropCase> {
 protected:
  // The record is global and outlives a test, so it is cleared on both sides.
  void SetUp() override { DoorResetRecords(); }
  void TearDown() override { DoorResetRecords(); }
  test::TempDir dir_;
};

TEST_P(DropFileTest, FillsTheRecord) {
  const std::string path = (dir_ / "drop.txt").string();
  // The unnamed stream is destroyed at the end of the statement, so the file is flushed and closed
  // before the reader opens it. Binary mode keeps the line ends just as the case gives them.
  std::ofstream(path, std::ios::binary) << GetParam().content;
  DoorDropInfo = GetParam().before;
  GetParam().reader(path);
  ExpectInfo(DoorDropInfo, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Cases, DropFileTest, testing::ValuesIn(kCases), [](const auto& info) {
  std::string n;
  // isalnum is undefined for negative values, hence the cast. "door.sys COM1:" becomes
  // door_sys_COM1_, as gtest takes only letters, digits and underscores.
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

// Only 0, 1 and 2 are DOOR32.SYS comm types; any other number is an unknown
// connection (1), never its low 8 bits (256 would be a local run, no limits).
TEST(Door32CommType, AnythingButLocalSerialOrTelnetIsAnUnknownConnection) {
  const struct {
    const char* line;
    std::uint8_t comm_type;
  } cases[] = {{"0", 0},   {"1", 1},  {"2", 2},    {"3", 1},          {"255", 1}, {"256", 1},
               {"258", 1}, {"-1", 1}, {"-254", 1}, {"2147483647", 1}, {"x", 0}};
  test::TempDir dir;
  const std::string path = (dir / "door32.sys").string();
  for (const auto& c : cases) {
    DoorResetRecords();
    // Two lines are enough, the comm type and a handle. Cut to 8 bits, 258 and -254 would both
    // turn into 2 and pass for telnet.
    std::ofstream(path, std::ios::binary) << Joined({c.line, "5"});
    ReadDoor32Sys(path);
    EXPECT_EQ(int{DoorDropInfo.CommType}, int{c.comm_type}) << '"' << c.line << '"';
  }
  DoorResetRecords();
}

// Readers that must share the error behaviour tested below; a new format belongs here too.
const Reader kReaders[] = {ReadDoor32Sys, ReadDoorSys, ReadDorinfoDef, ReadInfoFile};

// Names reach other callers' terminals through the lists, so every byte a
// terminal acts on comes in as a space, and so does the slot terminator 0xFA;
// pipe codes and every other byte (0xFF included) stay.
TEST(DropFileNames, ControlBytesDelAndTheSlotTerminatorComeInAsSpaces) {
  // The zero byte is added as a single character because a string built from a literal would stop
  // at it. The lone carriage return inside the name does not end the line.
  const std::string nasty = std::string("\x1b]0;pwn\x07|0CBob\x7f\xfa\xff") + '\0' + "\x01\r end\x1b[5n";
  const std::string safe = " ]0;pwn |0CBob  \xff    end [5n";
  ASSERT_EQ(nasty.size(), safe.size());
  const struct {
    const char* format;
    Reader reader;
    std::string content;
    std::string real_name;
    std::string alias;
    // clang-format off
  } cases[] = {
      {"door32", ReadDoor32Sys, Lines(11, {{6, nasty}, {7, nasty}}), safe, safe},
      {"door.sys", ReadDoorSys, Lines(52, {{10, nasty}, {36, nasty}}), safe, safe},
      {"dorinfo", ReadDorinfoDef, Lines(13, {{7, nasty}, {8, nasty}}), safe + " " + safe, safe},
      {"info", ReadInfoFile, Lines(14, {{6, nasty}, {7, nasty}, {8, nasty}}), safe + " " + safe, safe},
  };
  // clang-format on
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string path = (dir / "drop.txt").string();
    std::ofstream(path, std::ios::binary) << c.content;
    DoorResetRecords();
    c.reader(path);
    EXPECT_EQ(DoorDropInfo.RealName, c.real_name);
    EXPECT_EQ(DoorDropInfo.Alias, c.alias);
  }
  DoorResetRecords();
}

TEST(DropFileErrors, MissingFileChangesNothing) {
  test::TempDir dir;
  for (Reader reader : kReaders) {
    // Prefilled values would reveal a reader that clears the record before finding out that the
    // file is missing.
    DoorDropInfo = kPrefilled;
    reader((dir / "DOOR32.SYS").string());
    ExpectInfo(DoorDropInfo, kPrefilled);
  }
  DoorResetRecords();
}

TEST(DropFileErrors, ReadErrorAfterOpenTravelsWithTheFileName) {
  test::TempDir dir;
  const std::string path = dir.path().string();  // a directory opens, but cannot be read
  for (Reader reader : kReaders) {
    try {
      reader(path);
      ADD_FAILURE() << "no error";
    } catch (const TextFileError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
  DoorResetRecords();
}

}  // namespace
}  // namespace kavro::door
