// seeded_kavro -R<seed> ARGS...: KAVRO itself, with its random generator
// seeded with <seed> once the command line is read, so that two runs given
// the same keys play the same game and can be compared screen for screen.

#include <cstdlib>
#include <string>

#include "door/records.h"
#include "game/program_entry.h"
#include "game/random.h"

int main(int argc, char* argv[]) {
  // The kit passes letters it does not know to this hook, after the program
  // entry has seeded from the clock.
  kavro::door::DoorState.OnOption = [](char letter, const std::string& value) {
    if (letter == 'R') kavro::game::SeedRandom(std::strtoull(value.c_str(), nullptr, 10));
  };
  return kavro::game::RunProgram(argc, argv);
}
