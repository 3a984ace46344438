/*
 * Keeps the boards table current: a good read at SIGHUP replaces it in place, so pointers from an
 * earlier Find must not be kept across one.
 */
#include "host/boards_reload.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "host/log.h"

namespace kavro::host {

using boost::system::error_code;

// hang_up_ claims SIGHUP before the first read, so the signal no longer ends the process by
// default.
BoardsReload::BoardsReload(boost::asio::io_context& io, std::filesystem::path file, const char* name)
    : file_(std::move(file)), hang_up_(io, SIGHUP) {
  std::string error;
  auto table = ReadBoardsFile(file_, &error);
  if (!table) {
    std::fprintf(stderr, "%s: %s\n", name, error.c_str());
    std::exit(1);
  }
  table_ = std::move(*table);
  Log("boards: %zu from %s", table_.boards.size(), file_.c_str());
  Wait();
}

void BoardsReload::Wait() {
  hang_up_.async_wait([this](error_code ec, int) {
    if (ec) return;
    std::string error;
    if (auto table = ReadBoardsFile(file_, &error)) {
      table_ = std::move(*table);
      Log("boards: %zu from %s, read again", table_.boards.size(), file_.c_str());
    } else {
      Log("boards: kept the %zu as they were: %s", table_.boards.size(), error.c_str());
    }
    // async_wait serves one signal, so the next wait is armed here.
    Wait();
  });
}

void BoardsReload::Stop() {
  error_code ec;
  // The pending wait ends with an error, and its handler returns without arming another.
  hang_up_.cancel(ec);
}

}  // namespace kavro::host
