// seeded_kavro -R<seed> ARGS...: KAVRO itself, with its random generator
// seeded with <seed> once the command line is read, so that two runs given
// the same keys play the same game and can be compared screen for screen.
// With KAVRO_CLOCK_SCALE set it runs on the fast clock of host_fast_door.

#include <cstdlib>
#include <string>

#include "door/platform/clock.h"
#include "door/run/door_records.h"
#include "game/program_entry.h"
#include "game/random.h"
#include "tests/programs/fast_clock.h"

namespace {

// Outlives every exit handler the door registers, which may still wait.
kavro::test::FastClock fast_clock;

}  // namespace

int main(int argc, char* argv[]) {
  if (std::getenv("KAVRO_CLOCK_SCALE") != nullptr) kavro::platform::SetClock(&fast_clock);
  // The kit passes letters it does not know to this hook, after the program
  // entry has seeded from the clock.
  kavro::door::DoorState.OnOption = [](char letter, const std::string& value) {
    if (letter == 'R') kavro::game::SeedRandom(std::strtoull(value.c_str(), nullptr, 10));
  };
  return kavro::game::RunProgram(argc, argv);
}
