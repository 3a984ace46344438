#include "door/start/drop_files.h"

#include <cstdint>
#include <string_view>

#include "door/dialogs/text_file.h"
#include "door/run/door_records.h"
#include "door/start/safe_name.h"
#include "door/terminal/ascii_case.h"
#include "door/terminal/decimal.h"

namespace kavro::door {
namespace {

// The line as a signed decimal number (leading blanks and tabs allowed,
// nothing after the digits), or fallback.
std::int32_t Int(std::string_view line, std::int32_t fallback) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return fallback;
  return terminal::ParseDecimal(line.substr(first)).value_or(fallback);
}

std::string_view From(std::string_view line, std::size_t start) {
  return start < line.size() ? line.substr(start) : std::string_view();
}

// The port line of DOOR.SYS ("COM1:") and DORINFO ("COM1"): the number after
// "COM"; a positive one means a serial connection.
void SetSerialPort(std::string_view number) {
  DoorDropInfo.CommHandle = Int(number, 0);
  if (DoorDropInfo.CommHandle > 0) DoorDropInfo.CommType = 1;
}

// DOOR32.SYS knows local, serial and telnet; any other number is a
// connection of a kind we do not know, as an INFO file's unknown text is. Never
// narrowed: 256 must not become a local run with no limits.
std::uint8_t Door32CommType(std::int32_t value) {
  return value >= 0 && value <= 2 ? static_cast<std::uint8_t>(value) : std::uint8_t{1};
}

// Lines read past the end of the file are empty.
class DropFile {
 public:
  explicit DropFile(const std::string& path) : reader_(path) {}
  bool is_open() const { return reader_.is_open(); }
  std::string Line() {
    ++lines_read_;
    return reader_.ReadLine();
  }
  // Reads and drops lines until the next one read is line `line`.
  void SkipTo(int line) {
    while (lines_read_ + 1 < line) Line();
  }
  void Close() { reader_.Close(); }

 private:
  TextFileReader reader_;
  int lines_read_ = 0;
};

}  // namespace

void ReadDoor32Sys(const std::string& path) {
  DropFile file(path);
  if (!file.is_open()) return;
  TDoorDropInfo& info = DoorDropInfo;
  info.CommType = Door32CommType(Int(file.Line(), 0));
  info.CommHandle = Int(file.Line(), -1);
  info.BaudRate = Int(file.Line(), 57600);
  file.SkipTo(5);
  info.UserRecord = terminal::ClampToInt32(std::int64_t{Int(file.Line(), 1)} - 1);
  info.RealName = SafeCallerName(file.Line());
  info.Alias = SafeCallerName(file.Line());
  info.SecurityLevel = Int(file.Line(), 0);
  info.TimeLeft = terminal::ClampToInt32(std::int64_t{Int(file.Line(), 0)} * 60);
  info.AsciiOnly = Int(file.Line(), 1) == 0 ? 1 : 0;
  info.Node = Int(file.Line(), 0);
  file.Close();
}

void ReadDoorSys(const std::string& path) {
  DropFile file(path);
  if (!file.is_open()) return;
  TDoorDropInfo& info = DoorDropInfo;
  const std::string port = file.Line();  // "COM1:" without "COM" and the colon
  SetSerialPort(port.size() >= 4 ? std::string_view(port).substr(3, port.size() - 4) : std::string_view());
  file.SkipTo(4);
  info.Node = Int(file.Line(), 0);
  info.BaudRate = Int(file.Line(), 38400);
  file.SkipTo(10);
  info.RealName = SafeCallerName(file.Line());
  file.SkipTo(15);
  info.SecurityLevel = Int(file.Line(), 0);
  file.SkipTo(18);
  info.TimeLeft = Int(file.Line(), 0);  // already in seconds
  file.SkipTo(20);
  info.AsciiOnly = terminal::AsciiUpperCase(file.Line()) == "GR" ? 0 : 1;
  file.SkipTo(26);
  info.UserRecord = terminal::ClampToInt32(std::int64_t{Int(file.Line(), 1)} - 1);
  file.SkipTo(36);
  info.Alias = SafeCallerName(file.Line());
  file.SkipTo(53);
  file.Close();
}

void ReadDorinfoDef(const std::string& path) {
  DropFile file(path);
  if (!file.is_open()) return;
  TDoorDropInfo& info = DoorDropInfo;
  file.SkipTo(4);
  SetSerialPort(From(file.Line(), 3));
  const std::string baud = file.Line();  // "38400 BAUD,N,8,1"
  const std::size_t space = baud.find(' ');
  info.BaudRate = space == std::string::npos ? 38400 : Int(std::string_view(baud).substr(0, space), 38400);
  file.SkipTo(7);
  info.Alias = SafeCallerName(file.Line());
  const std::string last_name = SafeCallerName(file.Line());
  info.RealName = last_name.empty() ? info.Alias : info.Alias + " " + last_name;
  file.SkipTo(10);
  info.AsciiOnly = Int(file.Line(), 1) == 1 ? 0 : 1;
  info.SecurityLevel = Int(file.Line(), 0);
  info.TimeLeft = terminal::ClampToInt32(std::int64_t{Int(file.Line(), 0)} * 60);
  file.SkipTo(14);
  file.Close();
}

void ReadInfoFile(const std::string& path) {
  DropFile file(path);
  if (!file.is_open()) return;
  TDoorDropInfo& info = DoorDropInfo;
  info.UserRecord = Int(file.Line(), 0);
  info.AsciiOnly = Int(file.Line(), 3) == 3 ? 0 : 1;
  file.SkipTo(4);
  info.FairyMode = terminal::AsciiUpperCase(file.Line()) == "FAIRY YES";
  info.TimeLeft = terminal::ClampToInt32(std::int64_t{Int(file.Line(), 0)} * 60);
  info.Alias = SafeCallerName(file.Line());
  info.RealName = SafeCallerName(file.Line());
  if (const std::string more = file.Line(); !more.empty()) info.RealName += " " + SafeCallerName(more);
  info.CommHandle = Int(file.Line(), 0);
  info.BaudRate = Int(file.Line(), 38400);
  file.SkipTo(12);
  const std::string comm = terminal::AsciiUpperCase(file.Line());
  info.CommType = comm == "LOCAL" ? 0 : comm == "TELNET" ? 2 : comm == "WC5" ? 3 : 1;
  info.Registered = terminal::AsciiUpperCase(file.Line()) == "REGISTERED";
  info.CleanMode = terminal::AsciiUpperCase(file.Line()) == "CLEAN MODE ON";
  file.Close();
}

}  // namespace kavro::door
