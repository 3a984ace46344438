// The four drop-file readers on arbitrary file contents (the first input
// byte picks the reader). The record they fill must equal the one a plain
// reading of the format gives: lines split at LF with a CR before it
// dropped, missing lines empty, numbers with their fallbacks.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "door/drop_files.h"
#include "door/records.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace kavro;
using door::TDoorDropInfo;

class Lines {
 public:
  explicit Lines(std::string_view text) {
    while (!text.empty()) {
      const std::size_t lf = text.find('\n');
      if (lf == std::string_view::npos) {
        lines_.emplace_back(text);  // the last line had no line end
        break;
      }
      std::string line(text.substr(0, lf));
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(std::move(line));
      text.remove_prefix(lf + 1);
    }
  }
  // Line n, 1-based; empty past the end.
  std::string operator[](std::size_t n) const { return n <= lines_.size() ? lines_[n - 1] : ""; }

 private:
  std::vector<std::string> lines_;
};

std::int32_t Int(std::string_view line, std::int32_t fallback) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  if (i == line.size()) return fallback;
  std::int64_t value = 0;
  for (; i < line.size(); ++i) {
    if (line[i] < '0' || line[i] > '9') return fallback;
    value = value * 10 + (line[i] - '0');
    if (value > (std::int64_t{1} << 32)) return fallback;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return fallback;
  }
  return static_cast<std::int32_t>(value);
}

std::int32_t Clamp(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

void SerialPort(TDoorDropInfo& info, std::string_view number) {
  info.CommHandle = Int(number, 0);
  if (info.CommHandle > 0) info.CommType = 1;
}

void Door32(const Lines& l, TDoorDropInfo& info) {
  info.CommType = static_cast<std::uint8_t>(Int(l[1], 0));
  info.CommHandle = Int(l[2], -1);
  info.BaudRate = Int(l[3], 57600);
  info.UserRecord = Clamp(std::int64_t{Int(l[5], 1)} - 1);
  info.RealName = l[6];
  info.Alias = l[7];
  info.SecurityLevel = Int(l[8], 0);
  info.TimeLeft = Clamp(std::int64_t{Int(l[9], 0)} * 60);
  info.AsciiOnly = Int(l[10], 1) == 0 ? 1 : 0;
  info.Node = Int(l[11], 0);
}

void DoorSys(const Lines& l, TDoorDropInfo& info) {
  const std::string port = l[1];
  SerialPort(info, port.size() >= 4 ? std::string_view(port).substr(3, port.size() - 4) : "");
  info.Node = Int(l[4], 0);
  info.BaudRate = Int(l[5], 38400);
  info.RealName = l[10];
  info.SecurityLevel = Int(l[15], 0);
  info.TimeLeft = Int(l[18], 0);
  info.AsciiOnly = Upper(l[20]) == "GR" ? 0 : 1;
  info.UserRecord = Clamp(std::int64_t{Int(l[26], 1)} - 1);
  info.Alias = l[36];
}

void Dorinfo(const Lines& l, TDoorDropInfo& info) {
  const std::string port = l[4];
  SerialPort(info, port.size() > 3 ? std::string_view(port).substr(3) : "");
  const std::string baud = l[5];
  const std::size_t space = baud.find(' ');
  info.BaudRate = space == std::string::npos ? 38400 : Int(baud.substr(0, space), 38400);
  info.Alias = l[7];
  info.RealName = l[8].empty() ? info.Alias : info.Alias + " " + l[8];
  info.AsciiOnly = Int(l[10], 1) == 1 ? 0 : 1;
  info.SecurityLevel = Int(l[11], 0);
  info.TimeLeft = Clamp(std::int64_t{Int(l[12], 0)} * 60);
}

void Info(const Lines& l, TDoorDropInfo& info) {
  info.UserRecord = Int(l[1], 0);
  info.AsciiOnly = Int(l[2], 3) == 3 ? 0 : 1;
  info.FairyMode = Upper(l[4]) == "FAIRY YES";
  info.TimeLeft = Clamp(std::int64_t{Int(l[5], 0)} * 60);
  info.Alias = l[6];
  info.RealName = l[7];
  if (!l[8].empty()) info.RealName += " " + l[8];
  info.CommHandle = Int(l[9], 0);
  info.BaudRate = Int(l[10], 38400);
  const std::string comm = Upper(l[12]);
  info.CommType = comm == "LOCAL" ? 0 : comm == "TELNET" ? 2 : comm == "WC5" ? 3 : 1;
  info.Registered = Upper(l[13]) == "REGISTERED";
  info.CleanMode = Upper(l[14]) == "CLEAN MODE ON";
}

void Same(const TDoorDropInfo& got, const TDoorDropInfo& want) {
#define KAVRO_SAME(field) fuzz::Check(got.field == want.field, "drop-file field " #field " differs")
  KAVRO_SAME(SecurityLevel);
  KAVRO_SAME(Alias);
  KAVRO_SAME(BaudRate);
  KAVRO_SAME(CleanMode);
  KAVRO_SAME(CommHandle);
  KAVRO_SAME(CommType);
  KAVRO_SAME(AsciiOnly);
  KAVRO_SAME(FairyMode);
  KAVRO_SAME(TimeLeft);
  KAVRO_SAME(Node);
  KAVRO_SAME(RealName);
  KAVRO_SAME(UserRecord);
  KAVRO_SAME(Registered);
#undef KAVRO_SAME
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const int format = in.Byte() % 4;
  const std::string_view content = in.Rest();
  const std::string path = fuzz::ScratchDir() + "/DROP.FILE";
  fuzz::WriteFile(path, content);

  door::DoorResetRecords();
  TDoorDropInfo want = door::DefaultDropInfo();
  const Lines lines(content);
  switch (format) {
    case 0: door::ReadDoor32Sys(path); Door32(lines, want); break;
    case 1: door::ReadDoorSys(path); DoorSys(lines, want); break;
    case 2: door::ReadDorinfoDef(path); Dorinfo(lines, want); break;
    default: door::ReadInfoFile(path); Info(lines, want); break;
  }
  Same(door::DoorDropInfo, want);
  return 0;
}
