// utf8_stream: what the door's output costs on its way to a UTF-8 caller.
//
// A megabyte of screens like the game's (positions, colour changes, box and
// block glyphs, text) goes through the caller's output stream in writes of
// 4 kB, as the door writes its screens; repeated, with the median and the
// fastest run in milliseconds per megabyte, and the bytes it gave (the same
// from every tree that translates alike).
//
//   utf8_stream [--runs N]
//
// Built from the same source against an older tree, it measures that tree's
// stream the same way.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/medians.h"
#include "door/terminal/utf8_caller_stream.h"

int main(int argc, char** argv) {
  int runs = 21;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  }
  std::string screen;
  for (int row = 1; row <= 24; ++row) {
    screen += "\x1b[" + std::to_string(row) + ";1f\x1b[0;34m\xc9\xcd\xcd\xcd\xcd\xbb\x1b[1;33m 2048 \x1b[0;37;44m";
    for (int i = 0; i < 8; ++i) screen += "\xdb\xdb\xb0\xb1 Tile ";
    screen += "\x1b[0m\r\n";
  }
  std::string text;
  while (text.size() < (std::size_t{1} << 20)) text += screen;
  const double megabytes = static_cast<double>(text.size()) / (1 << 20);

  std::vector<double> ms_per_mb;
  std::size_t out = 0;
  for (int run = 0; run < runs; ++run) {
    kavro::terminal::utf8::CallerStream stream;
    out = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < text.size(); at += 4096) {
      out += stream.Translate(std::string_view(text).substr(at, 4096)).size();
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    ms_per_mb.push_back(took.count() / megabytes);
  }
  std::printf("utf8_stream: %d runs of %zu bytes: median %.2f ms/MB, fastest %.2f ms/MB, %zu bytes out\n", runs,
              text.size(), kavro::bench::Median(ms_per_mb), kavro::bench::Min(ms_per_mb), out);
  return 0;
}
