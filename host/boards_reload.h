#pragma once
// The boards file as the host holds it: read at start (a file the host
// cannot use stops it there), and read again at SIGHUP, when a file with a
// fault leaves the boards as they were and says so in the log.

#include <filesystem>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "host/boards_file.h"

namespace kavro::host {

class BoardsReload {
 public:
  // Exits 1 with a message (name: the program's) when the file cannot be used.
  BoardsReload(boost::asio::io_context& io, std::filesystem::path file, const char* name);
  const BoardsTable& table() const { return table_; }
  void Stop();

 private:
  void Wait();

  std::filesystem::path file_;
  BoardsTable table_;
  boost::asio::signal_set hang_up_;
};

}  // namespace kavro::host
