#pragma once
// Arrow keys played on a caller's screen, each checked against the board it
// was typed on: slid that way with one new tile, or, where that way cannot
// move, unchanged and not counted as a move.

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "tests/support/door_host_harness.h"
#include "tests/support/shown_board.h"

namespace kavro::test {

struct ArrowKey {
  std::string_view bytes;  // what the terminal sends for it
  SlideWay way;
};

// Types each arrow once the game shows the last one done; returns how many moved the tiles.
inline int PlayArrowsCheckingTheBoard(ScreenFeed& caller, const std::function<void(std::string_view)>& type,
                                      std::span<const ArrowKey> arrows) {
  int moves = ShownMoves(caller.screen()).value_or(0);
  int moved = 0;
  for (const ArrowKey& arrow : arrows) {
    SCOPED_TRACE(::testing::PrintToString(std::string(arrow.bytes)));
    const ShownTiles before = ShownBoard(caller.screen());
    const ShownTiles slid = Slid(before, arrow.way);
    type(arrow.bytes);
    const bool counted = caller.WaitUntil([&](const VtermScreen& s) { return ShownMoves(s).value_or(0) > moves; },
                                          slid == before ? 500ms : 3000ms);
    caller.WaitQuiet(300ms);
    const ShownTiles after = ShownBoard(caller.screen());
    if (slid == before) {
      EXPECT_FALSE(counted) << "a move that moves nothing was counted";
      EXPECT_EQ(after, before) << "before:\n" << Describe(before) << "after:\n" << Describe(after);
    } else {
      EXPECT_TRUE(counted) << ScreenDump(caller.screen());
      EXPECT_TRUE(SlidWithOneNewTile(slid, after)) << "before:\n"
                                                   << Describe(before) << "slid:\n"
                                                   << Describe(slid) << "after:\n"
                                                   << Describe(after);
      ++moved;
    }
    moves = ShownMoves(caller.screen()).value_or(moves);
  }
  return moved;
}

}  // namespace kavro::test
