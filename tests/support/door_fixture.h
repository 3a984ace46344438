#pragma once
// The door kit as a program start leaves it, for tests of what it writes:
// records and key state reset, the console model and its ANSI reader blank,
// and the renderer off so that nothing reaches the test's own terminal.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "door/input/keys.h"
#include "door/platform/console_renderer.h"
#include "door/run/door_records.h"
#include "door/screen/local_ansi.h"
#include "door/terminal/console.h"
#include "tests/support/caller_socket.h"
#include "tests/support/kit_reset.h"

namespace kavro::test {

// The text of a row of the console model without its trailing blanks. Free,
// so that a death test's exit handler can print the screen with it.
inline std::string ConsoleLine(int row) {
  std::string text;
  for (int column = 1; column <= terminal::console::kColumns; ++column) {
    text.push_back(static_cast<char>(terminal::console::CellAt(column, row).ch));
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

class DoorFixture : public ::testing::Test {
 protected:
  void SetUp() override { ResetKit(); }
  // Drops the hooks the test set and blanks the console again, for
  // whatever runs next (a test without this fixture among them).
  void TearDown() override { ResetKit(); }

  // The window of a remote run: rows 1-24, row 25 kept for the status line.
  static void RemoteWindow() { terminal::console::SetWindow(1, 1, 80, 24); }

  // Characters, and attribute bytes, of `count` cells of the console model
  // from (column, row).
  static std::string RowText(int row, int column = 1, int count = 80) {
    std::string out;
    for (int c = column; c < column + count; ++c) out += static_cast<char>(terminal::console::CellAt(c, row).ch);
    return out;
  }
  static std::string RowAttrs(int row, int column, int count) {
    std::string out;
    for (int c = column; c < column + count; ++c) out += static_cast<char>(terminal::console::CellAt(c, row).attr);
    return out;
  }
};

// The same with a caller on the run's socket. The socket is attached only
// once the records are reset, hence optional.
class DoorCallerFixture : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    caller_.emplace();
  }
  void TearDown() override {
    caller_.reset();
    DoorFixture::TearDown();
  }

  std::optional<CallerSocket> caller_;
};

}  // namespace kavro::test
