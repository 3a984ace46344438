#pragma once
// Test harness for the game: the kit put back to its start state, a virtual
// clock, and a scripted caller on a socketpair. The caller's keys are written
// before the game runs; everything the door sends is collected (by a reader
// thread, so that no stream is too long for the socket); once EndKeys has
// said there are no more, running out of keys throws KeysRanOut instead of
// ending the test process.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "door/input/keys.h"
#include "door/platform/clock.h"
#include "door/platform/console_renderer.h"
#include "door/platform/keyboard.h"
#include "door/run/door_records.h"
#include "door/screen/local_ansi.h"
#include "door/terminal/console.h"
#include "door/transport/socket_transport.h"
#include "game/board.h"
#include "game/random.h"
#include "game/tile_art.h"

namespace kavro::test {

struct KeysRanOut : std::runtime_error {
  KeysRanOut() : std::runtime_error("the scripted keys ran out") {}
};

// The kit and the game state as at program start, on a virtual clock, with
// the local keyboard on an empty pipe (so the test's own terminal is never
// read).
class GameTest : public ::testing::Test {
 protected:
  GameTest();
  ~GameTest() override;

  // Bytes as the sysop's terminal sends them: the kit's key decoder makes
  // "\x1b[D" the extended key 75, "\x1b[6~" the extended key 81, and so on.
  void TypeLocally(std::string_view bytes);

  platform::ScopedVirtualClock clock_;
  int local_keys_[2] = {-1, -1};
};

// A remote caller: the door's end of a socketpair attached as a telnet
// connection.
class ScriptedCaller {
 public:
  ScriptedCaller();
  ~ScriptedCaller();
  ScriptedCaller(const ScriptedCaller&) = delete;
  ScriptedCaller& operator=(const ScriptedCaller&) = delete;

  // Keys as a terminal sends them; arrows are "\x1b[A" to "\x1b[D".
  void Send(std::string_view bytes);
  // No more keys: once the door has read them all, the next wait for a key
  // finds the caller gone (an hour of virtual idleness, which no game here
  // spends between two keys). Closing the caller's sending side would not
  // do: the door takes that for a hang-up and drops the keys still queued.
  void EndKeys();

  // Everything the door has sent since the last Take.
  std::string Take();

 private:
  // Reads all that is there; false once the door's end is closed.
  bool Drain();

  int door_fd_ = -1;
  int caller_fd_ = -1;
  std::mutex mutex_;
  std::string received_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

// Text of one row of the local console (absolute row, columns 1..80).
std::string ConsoleRow(int row);

// Every "ESC [ row ; column f" in a byte stream, in order, as (column, row).
std::vector<game::ScreenPos> CursorMoves(std::string_view stream);

std::size_t CountOf(std::string_view haystack, std::string_view needle);

// Shows a caller's stream, up to and including the first `until` (all of it
// when empty or absent), on a cleared local console through the kit's own
// ANSI interpreter: the screen as it stood at that moment.
void ReplayOnConsole(std::string_view stream, std::string_view until = {});

// A score record as the lists show it, written out from its field widths.
std::string SlotRecord(const std::string& name, const std::string& date, int moves, int score, int tile);

// The bulletin of a list (HOF.ANS when hall_of_fame, else SCORES.ANS) with
// these rows first and "<- Nobody Yet ->" after them: its 20 lines, from the
// layout's own widths.
std::string BulletinBytes(bool hall_of_fame, const std::vector<std::string>& rows);

// A whole file's bytes; empty when it cannot be read.
std::string FileBytes(const std::string& path);

// Marker art: every piece is its own short name in braces ("{F3}" for face 3,
// "{S7}" for spawn frame 7, "{BF}", "{T2}", "{WIN}", "{LOSE}", "{CR}", "{H1}"),
// so a test sees which piece was drawn where without depending on the art.
void InstallMarkerArt();

// A marker piece found in a stream, and where the last absolute cursor move
// before it had put the cursor.
struct DrawnPiece {
  game::ScreenPos at;
  std::string piece;  // the name inside the braces
  bool operator==(const DrawnPiece&) const = default;
};

std::vector<DrawnPiece> DrawnPieces(std::string_view stream);

// The names of the pieces only, in order.
std::vector<std::string> PieceNames(std::string_view stream);

}  // namespace kavro::test
