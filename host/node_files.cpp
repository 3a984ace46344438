/*
 * Writes the files a door finds when it starts, and works out the arguments it is started with.
 * PrepareNode makes the node directory, settles the caller's name, has one of three text builders
 * fill in the drop file, writes it, and then derives the arguments from the same mode and handle.
 * The file and the arguments must agree on how the caller is reached, so a change to one usually
 * needs the other.
 */
#include "host/node_files.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <system_error>
#include <vector>

#include "door/platform/file_io.h"

namespace kavro::host {

namespace fs = std::filesystem;

namespace {

// The lines are known by position alone, so one added or dropped shifts all that follow. The node
// goes in twice, as the fifth and the last line, and the name twice, as the sixth and seventh.
std::string Door32Text(int comm_type, int handle, const std::string& name, int minutes, int node) {
  std::ostringstream out;
  out << comm_type << "\r\n"
      << handle << "\r\n"
      << "57600\r\n"
      << "KAVRO door host\r\n"
      << node << "\r\n"
      << name << "\r\n"
      << name << "\r\n"
      << "20\r\n"
      << minutes << "\r\n"
      << "1\r\n"
      << node << "\r\n";
  return out.str();
}

// DOOR.SYS: 52 lines; what a door reads of it is the port (line 1), the node
// (4), the baud rate (5), the name (10), the security level (15), the time
// left in seconds (18), the graphics mode (20), the user record (26) and the
// alias (36).
std::string DoorSysText(const std::string& name, int minutes, int node) {
  std::vector<std::string> lines(52);
  lines[0] = "COM1:";
  lines[1] = "57600";
  lines[2] = "8";
  lines[3] = std::to_string(node);
  lines[4] = "57600";
  lines[5] = "Y";
  lines[6] = "Y";
  lines[7] = "Y";
  lines[8] = "Y";
  lines[9] = name;
  lines[10] = "Door Host";
  lines[14] = "20";
  lines[17] = std::to_string(minutes * 60);
  lines[18] = std::to_string(minutes);
  lines[19] = "GR";
  lines[20] = "25";
  lines[25] = "1";
  lines[35] = name;
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// DORINFO1.DEF: 13 lines; the door reads the port (4), the baud rate (5),
// first and last name (7, 8), graphics (10), security level (11) and the
// minutes left (12).
std::string DorinfoText(const std::string& name, int minutes) {
  // Split at the first space: "Mary Ann Lee" gives "Mary" and "Ann Lee". Without a space the whole
  // name is the first name and the last name is empty.
  const std::size_t space = name.find(' ');
  const std::string first = name.substr(0, space);
  const std::string last = space == std::string::npos ? "" : name.substr(space + 1);
  std::string out;
  for (const std::string& line :
       {std::string("KAVRO door host"), std::string("SYSOP"), std::string(""), std::string("COM1"),
        std::string("57600 BAUD,N,8,1"), std::string("0"), first, last, std::string("Door Host"), std::string("1"),
        std::string("20"), std::to_string(minutes), std::string("-1")}) {
    out += line + "\r\n";
  }
  return out;
}

// The whole file, or the errno of what failed.
int WriteWholeFile(const fs::path& path, const std::string& text) {
  // O_TRUNC matters because a node's directory is used again: a longer file from an earlier call
  // would otherwise leave its tail behind.
  const platform::FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.is_open()) return errno;
  if (const int error = platform::WriteAll(fd.get(), text); error != 0) return error;
  return 0;
}

}  // namespace

std::string CallerName(const Options& opt, int node, int caller) {
  std::string out;
  for (std::size_t i = 0; i < opt.name.size(); ++i) {
    // A '%' at the end or before another character is kept as it is. For node 3, "Caller %n" gives
    // "Caller 3" and "%%n" gives "%3".
    if (opt.name[i] == '%' && i + 1 < opt.name.size() && (opt.name[i + 1] == 'n' || opt.name[i + 1] == 'c')) {
      out += std::to_string(opt.name[i + 1] == 'n' ? node : caller);
      ++i;
    } else {
      out.push_back(opt.name[i]);
    }
  }
  return out;
}

std::optional<DoorCall> PrepareNode(const Options& opt, const Handover& handover, int node, int caller_number,
                                    std::string* error) {
  DoorCall call;
  // Made absolute because the door runs in its own directory, where a relative path after -D would
  // lead somewhere else.
  call.node_dir = fs::absolute(opt.dir) / "nodes" / std::to_string(node);
  std::error_code ec;
  // A directory that already exists is no error.
  fs::create_directories(call.node_dir, ec);
  if (ec) {
    *error = "cannot make the node directory " + call.node_dir.string() + ": " + ec.message();
    return std::nullopt;
  }
  const std::string name = handover.name.empty() ? CallerName(opt, node, caller_number) : handover.name;
  const bool socket = !Joined(handover.mode);
  const bool x = handover.mode == Mode::kStdioPty || handover.mode == Mode::kStdioPipe;
  // The descriptor's number counts only where the door inherits the socket under that number; with
  // the socket on standard input, and in the joined modes, it is 0.
  const int handle = socket && !OnStdin(handover.mode) ? handover.socket_fd : 0;
  std::string text;
  switch (opt.drop_file) {
    case DropFile::kDoorSys:
      call.drop = call.node_dir / "DOOR.SYS";
      text = DoorSysText(name, opt.minutes, node);
      break;
    case DropFile::kDorinfo:
      call.drop = call.node_dir / "DORINFO1.DEF";
      text = DorinfoText(name, opt.minutes);
      break;
    case DropFile::kDoor32:
      call.drop = call.node_dir / "DOOR32.SYS";
      // With socket 9, kDoor32 gives type 2 and handle 9, and kInetd type 2 and handle 0.
      // kStdioPty gives 2 and 0, with -X added below; kType0Pty gives 0 and 0.
      text = Door32Text(socket || x ? 2 : 0, handle, name, opt.minutes, node);
      break;
  }
  if (const int failed = WriteWholeFile(call.drop, text); failed != 0) {
    *error = "cannot write the drop file " + call.drop.string() + ": " + std::strerror(failed);
    return std::nullopt;
  }
  // These modes tell the door its node and descriptor directly, such as -N3 -S0 for
  // kInetdNodeSocket on node 3. The drop file is written all the same, but its path is not passed.
  if (handover.mode == Mode::kNodeSocket || handover.mode == Mode::kInetdNodeSocket) {
    call.args = {"-N" + std::to_string(node), "-S" + std::to_string(handle)};
  } else {
    call.args = {"-D" + call.drop.string()};
    if (x) call.args.emplace_back("-X");
  }
  if (handover.utf8) call.args.emplace_back("-U");
  // In the joined modes the door has no socket, so plain is ignored there.
  if (handover.plain && socket) call.args.emplace_back("-P");
  return call;
}

}  // namespace kavro::host
