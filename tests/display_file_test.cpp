/*
 * Checks DoorDisplayFile by writing a file to a temporary directory, showing it, and comparing
 * what the caller's socket received and what the local console holds. One table lists readable
 * contents with the bytes expected for them, another lists paths that cannot be read. Records,
 * input and console are shared by the whole process, so the fixture resets them before each test.
 */
#include "door/display_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "door/input.h"
#include "door/platform/clock.h"
#include "door/platform/console.h"
#include "door/platform/console_renderer.h"
#include "door/platform/keyboard.h"
#include "door/records.h"
#include "tests/support/caller_socket.h"
#include "tests/support/temp_dir.h"

namespace kavro::door {
namespace {

namespace console = platform::console;

std::string ConsoleRow(int row) {
  std::string text;
  for (int column = 1; column <= console::kColumns; ++column) {
    text.push_back(static_cast<char>(console::CellAt(column, row).ch));
  }
  // On a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased and the row reads as "".
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A remote run: what the caller receives is the exact byte stream shown.
class DisplayFileTest : public testing::Test {
 protected:
  void SetUp() override {
    DoorResetRecords();
    DoorInputReset();
    console::Reset();
    platform::renderer::Disable();
    platform::keyboard::UseDescriptorForTests(-1);  // no sysop keyboard
    caller_.emplace();
  }
  void TearDown() override {
    caller_.reset();
    DoorResetRecords();
    console::Reset();
  }
  std::string WriteFile(const std::string& name, const std::string& content) {
    const std::string path = (dir_ / name).string();
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // its path is returned. Binary mode keeps the line ends just as the case spells them.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  test::TempDir dir_;
  // Optional so that SetUp can connect the caller after the resets and TearDown can drop it before
  // them.
  std::optional<test::CallerSocket> caller_;
};

struct ShownCase {
  const char* name;
  std::string content;
  std::string sent;
};

// Line ends are expected between lines only, and always as CR LF: "one\ntwo\n" is sent as
// "one\r\ntwo", without the last end.
const ShownCase kShown[] = {
    {"three_lines", "one\r\ntwo\r\nthree\r\n", "one\r\ntwo\r\nthree"},
    {"last_line_without_its_end", "one\r\ntwo\r\nthree", "one\r\ntwo\r\nthree"},
    {"lf_line_ends", "one\ntwo\n", "one\r\ntwo"},
    {"blank_lines_kept", "a\r\n\r\n\r\nb\r\n", "a\r\n\r\n\r\nb"},
    {"blanks_in_lines_kept", "  a \r\n\tb\r\n", "  a \r\n\tb"},
    {"empty_file", "", ""},
    {"cp437_bytes_pass", "\xC9\xCD\xBB\r\n", "\xC9\xCD\xBB"},
};

class DisplayFileShownTest : public DisplayFileTest, public testing::WithParamInterface<ShownCase> {};

TEST_P(DisplayFileShownTest, SendsTheLinesWithLineEndsBetweenThem) {
  DoorDisplayFile(WriteFile("SHOW.ANS", GetParam().content));
  EXPECT_EQ(caller_->Received(), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Cases, DisplayFileShownTest, testing::ValuesIn(kShown),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayFileTest, BothScreensShowTheFileWithPipeCodesCarriedOut) {
  DoorDisplayFile(WriteFile("HOF.ANS", "|0Etop\r\nbottom|07"));
  const std::string sent = caller_->Received();
  EXPECT_EQ(sent.find('|'), std::string::npos) << sent;
  EXPECT_NE(sent.find("\x1b["), std::string::npos) << sent;
  EXPECT_EQ(ConsoleRow(1), "top");
  EXPECT_EQ(ConsoleRow(2), "bottom");
  EXPECT_EQ(console::CellAt(1, 1).attr, 0x0E);
  // The closing |07 has no text after it to colour, so only the current attribute can show that it
  // was carried out.
  EXPECT_EQ(console::Attr(), 0x07);
}

struct UnreadableCase {
  const char* name;
  bool directory;
  const char* message;
};

class DisplayFileErrorTest : public DisplayFileTest, public testing::WithParamInterface<UnreadableCase> {};

TEST_P(DisplayFileErrorTest, ReportsTheFileAndWaitsForAKey) {
  // A directory can be opened for reading but not read, which reaches the failure after the open;
  // the missing name fails at the open itself.
  const std::string path = GetParam().directory ? dir_.path().string() : (dir_ / "NONE.ANS").string();
  // The keys are sent beforehand because DoorDisplayFile waits for one before it returns. With
  // two, the test can tell that 'x' was taken and 'y' left for the next read.
  caller_->Send("xy");
  DoorDisplayFile(path);
  EXPECT_EQ(caller_->Received(), "Error reading \"" + path + "\": " + GetParam().message +
                                    "\r\nHit a key to continue\r\n");
  EXPECT_EQ(DoorState.LastKey, 'x') << "one key is taken";
  EXPECT_EQ(DoorReadKey(), 'y');
}

const UnreadableCase kUnreadable[] = {
    {"missing_file", false, "No such file or directory"},
    {"read_fails_after_open", true, "Is a directory"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DisplayFileErrorTest, testing::ValuesIn(kUnreadable),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavro::door
