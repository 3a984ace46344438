// KAVRO itself with a clock that runs KAVRO_CLOCK_SCALE times faster
// (default 60). Tests start it through the door host wherever real minutes
// or animations would make them slow.

#include "door/platform/clock.h"
#include "game/program_entry.h"
#include "tests/programs/fast_clock.h"

namespace {

// Outlives every exit handler the door registers, which may still wait.
kavro::test::FastClock fast_clock;

}  // namespace

int main(int argc, char* argv[]) {
  kavro::platform::SetClock(&fast_clock);
  return kavro::game::RunProgram(argc, argv);
}
