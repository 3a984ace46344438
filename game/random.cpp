#include "game/random.h"

#include <chrono>
#include <random>

#include "door/platform/file_io.h"

namespace kavro::game {
namespace {

std::mt19937_64 generator{5489u};

}  // namespace

void SeedRandomFromClock() {
  // The host's clock, not the door clock: a virtual clock would give every
  // test run the same game.
  const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  std::seed_seq seq{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32),
                    static_cast<std::uint32_t>(platform::ProcessId())};
  generator.seed(seq);
}

void SeedRandom(std::uint64_t seed) { generator.seed(seed); }

int Random(int n) {
  // uniform_int_distribution rejects rather than folds, so no value is favoured.
  std::uniform_int_distribution<int> draw(0, n - 1);
  return draw(generator);
}

}  // namespace kavro::game
