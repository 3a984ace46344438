#pragma once
// The door kit as a program start leaves it, for tests of what it writes:
// records reset, the console model and its ANSI reader blank, and the
// renderer off so that nothing reaches the test's own terminal.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "door/local_ansi.h"
#include "door/platform/console.h"
#include "door/platform/console_renderer.h"
#include "door/records.h"
#include "tests/support/caller_socket.h"

namespace kavro::test {

class DoorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::renderer::Disable();
    door::DoorResetRecords();
    platform::console::Reset();
    door::LocalAnsiReset();
  }

  // The window of a remote run: rows 1-24, row 25 kept for the status line.
  static void RemoteWindow() { platform::console::SetWindow(1, 1, 80, 24); }

  // Characters, and attribute bytes, of `count` cells of the console model
  // from (column, row).
  static std::string RowText(int row, int column = 1, int count = 80) {
    std::string out;
    for (int c = column; c < column + count; ++c) out += static_cast<char>(platform::console::CellAt(c, row).ch);
    return out;
  }
  static std::string RowAttrs(int row, int column, int count) {
    std::string out;
    for (int c = column; c < column + count; ++c) out += static_cast<char>(platform::console::CellAt(c, row).attr);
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
  void TearDown() override { caller_.reset(); }

  std::optional<CallerSocket> caller_;
};

}  // namespace kavro::test
