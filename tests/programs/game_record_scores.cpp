// game_record_scores DIR WRITER COUNT: one node finishing games as fast as it
// can. In DIR (a door directory with SCORES/) it waits for the file GO, then
// records COUNT scoreboard games named "W<WRITER>-<n>" (n = 001, 002, ...),
// then writes DONE.<WRITER>. Several of these at once show whether the score
// files survive nodes that finish games at the same moment.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "door/run/door_records.h"
#include "game/board.h"
#include "game/scores.h"

int main(int argc, char* argv[]) {
  namespace game = kavro::game;
  if (argc != 4) {
    std::fprintf(stderr, "usage: game_record_scores DIR WRITER COUNT\n");
    return 2;
  }
  const std::string writer = argv[2];
  const int count = std::atoi(argv[3]);
  try {
    std::filesystem::current_path(argv[1]);
    while (!std::filesystem::exists("GO")) usleep(1000);
    game::ScoreListKind = "0";
    for (int n = 1; n <= count; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "W%s-%03d", writer.c_str(), n);
      kavro::door::DoorDropInfo.RealName = name;
      game::Moves = n;
      game::Score = n * 10;
      game::HighestTile = 64;
      game::RecordGameResult();
    }
    std::ofstream("DONE." + writer) << "done\n";
  } catch (const std::exception& error) {
    std::fprintf(stderr, "game_record_scores: %s\n", error.what());
    std::ofstream("DONE." + writer) << "failed\n";
    return 1;
  }
  return 0;
}
