/*
 * Plays the grow-in animation by overdrawing one position, blocking for at least 880 ms (11 frames
 * of 80 ms).
 */
#include "game/spawn_frames.h"

#include "door/output/output.h"
#include "door/platform/clock.h"
#include "game/tile_art.h"

namespace kavro::game {
namespace {

constexpr platform::Millis kFrameMs = 80;
constexpr int kFrames = 11;

}  // namespace

void PlaySpawnFrames(std::uint8_t column, std::uint8_t row) {
  for (int i = 1; i <= kFrames; ++i) {
    door::DoorGotoXY(column, row);
    door::DoorWrite(TileArt.SpawnFrames[i]);
    // Also follows frame 11, keeping it visible before the caller's face.
    platform::SleepMs(kFrameMs);
  }
}

}  // namespace kavro::game
