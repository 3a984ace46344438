// record_game_step DIR: what a node does when a caller's game ends, and
// nothing more. In DIR (a door directory with SCORES/) it records a game of
// "Fault Tester" (no move, no score) in the scoreboard and then publishes the
// list as it stands in SCORES.ANS, as the door does when the caller leaves
// the list. It writes "R" on standard output just before it starts, so that
// a test can time a kill from that moment.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "door/run/door_records.h"
#include "game/board.h"
#include "game/scores.h"

int main(int argc, char* argv[]) {
  namespace game = kavro::game;
  if (argc != 2) {
    std::fprintf(stderr, "usage: record_game_step DIR\n");
    return 2;
  }
  try {
    std::filesystem::current_path(argv[1]);
    kavro::door::DoorDropInfo.RealName = "Fault Tester";
    game::ScoreListKind = "0";
    game::Moves = 0;
    game::Score = 0;
    game::HighestTile = 2;
    std::fputs("R", stdout);
    std::fflush(stdout);
    game::RecordGameResult();
    const game::ScoreList& list = game::SelectedList();
    game::PublishScoreList(list);  // as the door does, under the lock
  } catch (const std::exception& error) {
    std::fprintf(stderr, "record_game_step: %s\n", error.what());
    return 1;
  }
  return 0;
}
