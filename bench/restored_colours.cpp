// restored_colours: what following the colours across "restore cursor" costs
// the door's output to a caller.
//
// A megabyte of the game's own cell art (each of the eleven spawn frames and
// the twelve value faces at a cell origin, in turn), written in pieces of
// 4 kB as the door writes its screens, goes through each caller's stream:
// the colours pass (all a CP437 caller's output gets) and the UTF-8 stream
// (which follows the colours in its own pass). Repeated; the median and
// fastest run in milliseconds per megabyte, and the bytes each gave.
//
//   restored_colours [--runs N]

#include "door/terminal/restored_colours.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/medians.h"
#include "door/terminal/utf8_caller_stream.h"
#include "game/tile_art.h"

namespace {

std::string CellArt() {
  kavro::game::InitTileArt();
  std::string pass;
  for (std::size_t i = 1; i < kavro::game::TileArt.SpawnFrames.size(); ++i)
    pass += "\x1b[7;23f" + kavro::game::TileArt.SpawnFrames[i];
  for (std::size_t i = 1; i < kavro::game::TileArt.TileFaces.size(); ++i)
    pass += "\x1b[13;42f" + kavro::game::TileArt.TileFaces[i];
  std::string text;
  while (text.size() < (std::size_t{1} << 20)) text += pass;
  return text;
}

using kavro::terminal::RestoredColours;
using kavro::terminal::utf8::CallerStream;

// The stages, each a fresh stream a run, giving the size of what it sent.
struct ColoursPass {
  RestoredColours colours;
  std::size_t operator()(std::string_view piece) { return colours.Pass(piece).size(); }
};
struct Utf8Stream {
  CallerStream stream;
  std::size_t operator()(std::string_view piece) { return stream.Translate(piece).size(); }
};

// Milliseconds per megabyte of each run, and the bytes the last one gave.
template <typename Stage>
void Measure(const char* name, const std::string& text, int runs) {
  const double megabytes = static_cast<double>(text.size()) / (1 << 20);
  std::vector<double> ms_per_mb;
  std::size_t out = 0;
  for (int run = 0; run < runs; ++run) {
    Stage stage;
    out = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < text.size(); at += 4096) out += stage(std::string_view(text).substr(at, 4096));
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    ms_per_mb.push_back(took.count() / megabytes);
  }
  std::printf("%-14s %d runs of %zu bytes: median %.2f ms/MB, fastest %.2f ms/MB, %zu bytes out\n", name, runs,
              text.size(), kavro::bench::Median(ms_per_mb), kavro::bench::Min(ms_per_mb), out);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 21;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  }
  const std::string text = CellArt();
  Measure<ColoursPass>("colours pass:", text, runs);
  Measure<Utf8Stream>("utf8 stream:", text, runs);
  return 0;
}
