#include "host/node_files.h"

#include <fstream>
#include <system_error>
#include <vector>

namespace kavro::host {

namespace fs = std::filesystem;

namespace {

void WriteDoor32(const fs::path& file, int comm_type, int handle, const std::string& name, int minutes, int node) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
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
}

// DOOR.SYS: 52 lines; what a door reads of it is the port (line 1), the node
// (4), the baud rate (5), the name (10), the security level (15), the time
// left in seconds (18), the graphics mode (20), the user record (26) and the
// alias (36).
void WriteDoorSys(const fs::path& file, const std::string& name, int minutes, int node) {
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
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) out << line << "\r\n";
}

// DORINFO1.DEF: 13 lines; the door reads the port (4), the baud rate (5),
// first and last name (7, 8), graphics (10), security level (11) and the
// minutes left (12).
void WriteDorinfo(const fs::path& file, const std::string& name, int minutes) {
  const std::size_t space = name.find(' ');
  const std::string first = name.substr(0, space);
  const std::string last = space == std::string::npos ? "" : name.substr(space + 1);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (const std::string& line :
       {std::string("KAVRO door host"), std::string("SYSOP"), std::string(""), std::string("COM1"),
        std::string("57600 BAUD,N,8,1"), std::string("0"), first, last, std::string("Door Host"), std::string("1"),
        std::string("20"), std::to_string(minutes), std::string("-1")}) {
    out << line << "\r\n";
  }
}

}  // namespace

std::string CallerName(const Options& opt, int node, int caller) {
  std::string out;
  for (std::size_t i = 0; i < opt.name.size(); ++i) {
    if (opt.name[i] == '%' && i + 1 < opt.name.size() && (opt.name[i + 1] == 'n' || opt.name[i + 1] == 'c')) {
      out += std::to_string(opt.name[i + 1] == 'n' ? node : caller);
      ++i;
    } else {
      out.push_back(opt.name[i]);
    }
  }
  return out;
}

fs::path MakeNodeDirectory(const Options& opt, int node) {
  fs::path node_dir = fs::absolute(opt.dir) / "nodes" / std::to_string(node);
  std::error_code ec;
  fs::create_directories(node_dir, ec);
  return node_dir;
}

fs::path WriteDropFile(const Options& opt, const fs::path& node_dir, int comm_type, int handle, const std::string& name,
                       int node) {
  switch (opt.drop_file) {
    case DropFile::kDoorSys:
      WriteDoorSys(node_dir / "DOOR.SYS", name, opt.minutes, node);
      return node_dir / "DOOR.SYS";
    case DropFile::kDorinfo:
      WriteDorinfo(node_dir / "DORINFO1.DEF", name, opt.minutes);
      return node_dir / "DORINFO1.DEF";
    case DropFile::kDoor32:
      break;
  }
  WriteDoor32(node_dir / "DOOR32.SYS", comm_type, handle, name, opt.minutes, node);
  return node_dir / "DOOR32.SYS";
}

}  // namespace kavro::host

namespace kavro::host {

DoorCall PrepareNode(const Options& opt, int node, int caller_number, int caller_fd) {
  DoorCall call;
  call.node_dir = MakeNodeDirectory(opt, node);
  const std::string name = CallerName(opt, node, caller_number);
  if (!Joined(opt.mode)) {
    const int handle = OnStdin(opt.mode) ? 0 : caller_fd;
    call.drop = WriteDropFile(opt, call.node_dir, 2, handle, name, node);
    if (opt.mode == Mode::kDoor32 || opt.mode == Mode::kInetd) {
      call.args = {"-D" + call.drop.string()};
    } else {
      call.args = {"-N" + std::to_string(node), "-S" + std::to_string(handle)};
    }
  } else {
    const bool x = opt.mode == Mode::kStdioPty || opt.mode == Mode::kStdioPipe;
    call.drop = WriteDropFile(opt, call.node_dir, x ? 2 : 0, 0, name, node);
    call.args = {"-D" + call.drop.string()};
    if (x) call.args.push_back("-X");
  }
  if (opt.utf8) call.args.push_back("-U");
  return call;
}

}  // namespace kavro::host
