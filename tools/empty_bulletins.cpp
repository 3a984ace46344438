// empty_bulletins DIR: writes HOF.ANS and SCORES.ANS into DIR as the door
// writes them for lists with no game in them. The build runs it; the package
// carries the two files, which the sysop copies into a new door directory so
// that a caller who looks at the lists before any game sees empty lists.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "game/scores.h"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  for (const kavro::game::ScoreList* list : {&kavro::game::HallOfFame, &kavro::game::Scoreboard}) {
    const std::filesystem::path path = dir / std::string(list->bulletin);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << kavro::game::BulletinText(*list, kavro::game::EmptyScoreRows());
    if (!out.flush()) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
      return 1;
    }
  }
  return 0;
}
