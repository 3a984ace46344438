#pragma once
// The door host's command line: how each caller is handed to the door, and
// what the host writes for it.

#include <filesystem>
#include <string>

namespace kavro::host {

enum class Mode { kDoor32, kNodeSocket, kInetd, kInetdNodeSocket, kStdioPty, kStdioPipe, kType0Pty, kType0Pipe };
enum class DropFile { kDoor32, kDoorSys, kDorinfo };

struct Options {
  int port = 2323;
  std::filesystem::path door = "kavro";
  std::filesystem::path dir = ".";
  Mode mode = Mode::kDoor32;
  int minutes = 60;
  std::string name = "Caller %n";
  int nodes = 16;
  int callers = 0;  // 0: serve for ever
  bool console_log = false;
  bool console_unread = false;
  bool utf8 = false;  // -U for every door
  DropFile drop_file = DropFile::kDoor32;
  bool line_ends_as_sent = false;
  bool nonblocking = false;
  bool hand_over_nonblocking = false;
  int send_buffer = 0;  // 0: the system's
};

// The socket is the door's standard input (inetd style).
bool OnStdin(Mode m);
// The host relays between the caller and the door's standard input and output.
bool Joined(Mode m);
// ... through a pty rather than pipes.
bool OnPty(Mode m);

// The options of argv; a wrong one prints the usage and exits 2.
Options ParseOptions(int argc, char** argv);

}  // namespace kavro::host
