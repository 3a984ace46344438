/*
 * Writes small files into a temporary directory, hands their paths to DoorDisplayFile and compares
 * what reaches the caller, mostly byte for byte. The table covers line ends and the 0x1A end mark,
 * and one test also looks at the local console, since pipe codes must take effect on both screens.
 * A path that cannot be shown gives an error line and then waits for a key, so those tests send
 * the caller's keys before the call.
 */
#include "door/dialogs/display_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "door/input/keys.h"
#include "door/platform/keyboard.h"
#include "door/run/door_records.h"
#include "door/terminal/console.h"
#include "tests/support/case_printer.h"
#include "tests/support/door_fixture.h"
#include "tests/support/temp_dir.h"

namespace kavro::door {
namespace {

using kavro::test::PrintTo;

namespace console = terminal::console;
using test::ConsoleLine;

// A remote run: what the caller receives is the exact byte stream shown.
class DisplayFileTest : public test::DoorCallerFixture {
 protected:
  void SetUp() override {
    platform::keyboard::UseDescriptorForTests(-1);  // no sysop keyboard
    DoorCallerFixture::SetUp();
  }
  // Binary mode keeps CR, LF and 0x1A as given. The stream is a temporary, closed at the end of
  // its statement, so the file is complete before the path is returned.
  std::string WriteFile(const std::string& name, const std::string& content) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  test::TempDir dir_;
};

struct ShownCase {
  const char* name;
  std::string content;
  std::string sent;
};

// A final line end is not sent: blank_lines_kept holds four lines (a, two empty ones, b) and sends
// three CR LF pairs. In new rows, a hex escape swallows every hex digit after it; \x1ao works
// because o is not one.
const ShownCase kShown[] = {
    {"three_lines", "one\r\ntwo\r\nthree\r\n", "one\r\ntwo\r\nthree"},
    {"last_line_without_its_end", "one\r\ntwo\r\nthree", "one\r\ntwo\r\nthree"},
    {"lf_line_ends", "one\ntwo\n", "one\r\ntwo"},
    {"blank_lines_kept", "a\r\n\r\n\r\nb\r\n", "a\r\n\r\n\r\nb"},
    {"blanks_in_lines_kept", "  a \r\n\tb\r\n", "  a \r\n\tb"},
    {"empty_file", "", ""},
    {"cp437_bytes_pass", "\xC9\xCD\xBB\r\n", "\xC9\xCD\xBB"},
    {"sauce_after_dos_end_of_file", "one\r\ntwo\r\n\x1aSAUCE00title\r\nmore", "one\r\ntwo"},
    {"dos_end_of_file_mid_line", "one\r\ntw\x1ao\r\nthree", "one\r\ntw"},
    {"dos_end_of_file_first", "\x1aSAUCE00", ""},
};

class DisplayFileShownTest : public DisplayFileTest, public testing::WithParamInterface<ShownCase> {};

TEST_P(DisplayFileShownTest, SendsTheLinesWithLineEndsBetweenThem) {
  DoorDisplayFile(WriteFile("SHOW.ANS", GetParam().content));
  EXPECT_EQ(caller_->Received(), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Cases, DisplayFileShownTest, testing::ValuesIn(kShown),
                         [](const auto& info) { return std::string(info.param.name); });

// The digits after a pipe are the attribute in hex. The closing |07 has no text after it but must
// still set the final attribute.
TEST_F(DisplayFileTest, BothScreensShowTheFileWithPipeCodesCarriedOut) {
  DoorDisplayFile(WriteFile("HOF.ANS", "|0Etop\r\nbottom|07"));
  const std::string sent = caller_->Received();
  EXPECT_EQ(sent.find('|'), std::string::npos) << sent;
  EXPECT_NE(sent.find("\x1b["), std::string::npos) << sent;
  EXPECT_EQ(ConsoleLine(1), "top");
  EXPECT_EQ(ConsoleLine(2), "bottom");
  EXPECT_EQ(console::CellAt(1, 1).attr, 0x0E);
  EXPECT_EQ(console::Attr(), 0x07);
}

struct UnreadableCase {
  const char* name;
  bool directory;
  const char* message;
};

class DisplayFileErrorTest : public DisplayFileTest, public testing::WithParamInterface<UnreadableCase> {};

TEST_P(DisplayFileErrorTest, ReportsTheFileAndWaitsForAKey) {
  const std::string path = GetParam().directory ? dir_.path().string() : (dir_ / "NONE.ANS").string();
  // Queued first because the call blocks until a key arrives. x ends the wait, and y must still be
  // there for the next read.
  caller_->Send("xy");
  DoorDisplayFile(path);
  EXPECT_EQ(caller_->Received(),
            "Error reading \"" + path + "\": " + GetParam().message + "\r\nHit a key to continue\r\n");
  EXPECT_EQ(DoorState.LastKey, 'x') << "one key is taken";
  EXPECT_EQ(DoorReadKey(), 'y');
}

// On Linux a directory can be opened for reading and fails only at the read, so the second row
// tests a failure after a successful open.
const UnreadableCase kUnreadable[] = {
    {"missing_file", false, "No such file or directory"},
    {"read_fails_after_open", true, "Is a directory"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DisplayFileErrorTest, testing::ValuesIn(kUnreadable),
                         [](const auto& info) { return std::string(info.param.name); });

// The door shows its own files: a link planted at one must not show another
// file, and a FIFO must not leave the caller waiting.
TEST_F(DisplayFileTest, LinkOrFifoIsReportedNotFollowedNorWaitedOn) {
  const std::string outside = WriteFile("outside.txt", "SECRET");
  const std::string link = (dir_ / "LINK.ANS").string();
  const std::string fifo = (dir_ / "FIFO.ANS").string();
  std::filesystem::create_symlink(outside, link);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  for (const std::string& path : {link, fifo}) {
    caller_->Send("x");
    DoorDisplayFile(path);
    EXPECT_EQ(caller_->Received(), "Error reading \"" + path + "\": Not a regular file\r\nHit a key to continue\r\n");
  }
}

}  // namespace
}  // namespace kavro::door
