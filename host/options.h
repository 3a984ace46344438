#pragma once
// The door host's command line: where it listens, how each caller is handed
// to the door, and what the host writes for it.

#include <filesystem>
#include <string>
#include <vector>

namespace kavro::host {

enum class Mode { kDoor32, kNodeSocket, kInetd, kInetdNodeSocket, kStdioPty, kStdioPipe, kType0Pty, kType0Pipe };
enum class DropFile { kDoor32, kDoorSys, kDorinfo };

// One address a browser caller may count as: a proxy's callers are many.
inline constexpr int kDefaultPerAddress = 4;

struct Options {
  bool telnet = true;  // the telnet listener: on unless only --web was asked for
  int port = 2323;
  std::string address = "127.0.0.1";
  int web_port = -1;  // -1: no web listener
  std::string web_address = "127.0.0.1";
  std::filesystem::path web_root;       // empty: beside the program (see DefaultWebRoot)
  std::vector<std::string> origins;     // pages on other sites that may open /ws
  std::vector<std::string> host_names;  // names browsers reach the host by, besides its address
  std::string proxy;                    // a reverse proxy whose X-Forwarded-For is believed
  int rlogin_port = -1;                 // -1: no RLogin listener
  std::string rlogin_address = "127.0.0.1";
  std::filesystem::path boards;  // empty: no board may send callers
  int ssh_port = -1;             // -1: no SSH listener
  std::string ssh_address = "127.0.0.1";
  std::filesystem::path host_key;        // empty: in the state directory (DefaultHostKeyPath)
  int login_seconds = 30;                // an RLogin handshake's or an SSH login's deadline
  int per_address = kDefaultPerAddress;  // 0: no limit
  int ping_seconds = 30;
  int hold_seconds = 60;   // a lost browser call kept for its page to come back; 0: not kept
  int stall_seconds = 60;  // a caller who takes none of the door's output this long is hung up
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

// The options of argv. --help prints them all and exits 0; a wrong one
// prints the usage to standard error and exits 2.
Options ParseOptions(int argc, char** argv);

}  // namespace kavro::host
