#pragma once
// The game's one source of chance: a uniform generator seeded once per run.

#include <cstdint>

namespace kavro::game {

// Seeds from the clock (program start).
void SeedRandomFromClock();
// Seeds with a fixed value, so that a test can replay a game.
void SeedRandom(std::uint64_t seed);

// A whole number drawn uniformly with 0 <= value < n; n must be at least 1.
int Random(int n);

}  // namespace kavro::game
