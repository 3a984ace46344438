// The four drop-file readers (the first input byte picks one) on files made
// of arbitrary lines, checked by properties of the formats rather than by a
// second reader:
//   - a file and its twin with the other line end (CR LF / LF) give the same
//     record;
//   - a file cut after line n gives the same fields from lines 1..n, and the
//     same record as the cut file with empty lines added (missing lines read
//     as empty);
//   - nothing depends on the lines after the format's last (11, 52, 13, 14);
//   - fields the format does not carry keep their defaults;
//   - a name line comes back as written, but for the bytes a terminal acts
//     on or that end a slot record (below 0x20, 0x7F, 0xFA), which are
//     blanks; no name holds such a byte; a number line written as a plain
//     decimal comes back as that number.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/run/door_records.h"
#include "door/start/drop_files.h"
#include "door/start/kit_defaults.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace kavro;
using door::TDoorDropInfo;

enum Field {
  kSecurityLevel,
  kAlias,
  kBaudRate,
  kCleanMode,
  kCommHandle,
  kCommType,
  kAsciiOnly,
  kFairyMode,
  kTimeLeft,
  kNode,
  kRealName,
  kUserRecord,
  kRegistered,
  kFieldCount,
};

// clang-format off
constexpr const char* kFieldNames[kFieldCount] = {
    "SecurityLevel", "Alias",    "BaudRate", "CleanMode", "CommHandle", "CommType",  "AsciiOnly",
    "FairyMode",     "TimeLeft", "Node",     "RealName",  "UserRecord", "Registered",
};
// clang-format on

bool SameField(Field f, const TDoorDropInfo& a, const TDoorDropInfo& b) {
  switch (f) {
    case kSecurityLevel: return a.SecurityLevel == b.SecurityLevel;
    case kAlias: return a.Alias == b.Alias;
    case kBaudRate: return a.BaudRate == b.BaudRate;
    case kCleanMode: return a.CleanMode == b.CleanMode;
    case kCommHandle: return a.CommHandle == b.CommHandle;
    case kCommType: return a.CommType == b.CommType;
    case kAsciiOnly: return a.AsciiOnly == b.AsciiOnly;
    case kFairyMode: return a.FairyMode == b.FairyMode;
    case kTimeLeft: return a.TimeLeft == b.TimeLeft;
    case kNode: return a.Node == b.Node;
    case kRealName: return a.RealName == b.RealName;
    case kUserRecord: return a.UserRecord == b.UserRecord;
    case kRegistered: return a.Registered == b.Registered;
    case kFieldCount: break;
  }
  return true;
}

// A field and the last line of the file it is made from.
struct Source {
  Field field;
  int line;
};

// A line that must come back unchanged in a text field, or as the number a
// plain decimal on it says.
struct Anchor {
  int line;
  Field field;
};

struct Format {
  const char* name;
  void (*read)(const std::string& path);
  int last_line;
  std::vector<Source> sources;
  std::vector<Anchor> names;
  std::vector<Anchor> numbers;
};

// clang-format off
const Format kFormats[] = {
    {"DOOR32.SYS", door::ReadDoor32Sys, 11,
     {{kCommType, 1}, {kCommHandle, 2}, {kBaudRate, 3}, {kUserRecord, 5}, {kRealName, 6}, {kAlias, 7},
      {kSecurityLevel, 8}, {kTimeLeft, 9}, {kAsciiOnly, 10}, {kNode, 11}},
     {{6, kRealName}, {7, kAlias}},
     {{2, kCommHandle}, {3, kBaudRate}, {8, kSecurityLevel}, {11, kNode}}},
    {"DOOR.SYS", door::ReadDoorSys, 52,
     {{kCommHandle, 1}, {kCommType, 1}, {kNode, 4}, {kBaudRate, 5}, {kRealName, 10},
      {kSecurityLevel, 15}, {kTimeLeft, 18}, {kAsciiOnly, 20}, {kUserRecord, 26}, {kAlias, 36}},
     {{10, kRealName}, {36, kAlias}},
     {{4, kNode}, {5, kBaudRate}, {15, kSecurityLevel}, {18, kTimeLeft}}},
    {"DORINFO1.DEF", door::ReadDorinfoDef, 13,
     {{kCommHandle, 4}, {kCommType, 4}, {kBaudRate, 5}, {kAlias, 7}, {kRealName, 8}, {kAsciiOnly, 10},
      {kSecurityLevel, 11}, {kTimeLeft, 12}},
     {{7, kAlias}},
     {{11, kSecurityLevel}}},
    {"INFO.BBS", door::ReadInfoFile, 14,
     {{kUserRecord, 1}, {kAsciiOnly, 2}, {kFairyMode, 4}, {kTimeLeft, 5}, {kAlias, 6}, {kRealName, 8},
      {kCommHandle, 9}, {kBaudRate, 10}, {kCommType, 12}, {kRegistered, 13}, {kCleanMode, 14}},
     {{6, kAlias}},
     {{1, kUserRecord}, {9, kCommHandle}, {10, kBaudRate}}},
};
// clang-format on

std::int32_t NumberField(Field f, const TDoorDropInfo& info) {
  switch (f) {
    case kSecurityLevel: return info.SecurityLevel;
    case kBaudRate: return info.BaudRate;
    case kCommHandle: return info.CommHandle;
    case kTimeLeft: return info.TimeLeft;
    case kNode: return info.Node;
    case kUserRecord: return info.UserRecord;
    default: return 0;
  }
}

const std::string& TextField(Field f, const TDoorDropInfo& info) { return f == kAlias ? info.Alias : info.RealName; }

// The file of lines 1..count, each ended by `end` (the last one only when
// `final_end`).
std::string Join(const std::vector<std::string>& lines, std::size_t count, std::string_view end, bool final_end) {
  std::string text;
  for (std::size_t i = 0; i < count && i < lines.size(); ++i) {
    text += lines[i];
    if (i + 1 < count || final_end) text += end;
  }
  return text;
}

TDoorDropInfo Read(const Format& format, std::string_view content) {
  const std::string path = fuzz::ScratchDir() + "/DROP.FILE";
  fuzz::WriteFile(path, content);
  door::DoorResetRecords();
  format.read(path);
  return door::DoorDropInfo;
}

void ExpectSame(const TDoorDropInfo& a, const TDoorDropInfo& b, const char* what) {
  for (int f = 0; f < kFieldCount; ++f) {
    if (!SameField(static_cast<Field>(f), a, b)) {
      std::fprintf(stderr, "field %s: ", kFieldNames[f]);
      fuzz::Fail(what);
    }
  }
}

bool UnsafeInName(char c) {
  const auto b = static_cast<std::uint8_t>(c);
  return b < 0x20 || b == 0x7F || b == 0xFA;
}

// A name line as a name field shows it.
std::string AsName(std::string line) {
  for (char& c : line) {
    if (UnsafeInName(c)) c = ' ';
  }
  return line;
}

// A plain decimal that fits 32 bits, with nothing around it.
bool PlainDecimal(const std::string& line, std::int32_t& value) {
  if (line.empty()) return false;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
  return error == std::errc() && end == line.data() + line.size() && std::to_string(value) == line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const Format& format = kFormats[in.Byte() % 4];
  const std::uint8_t switches = in.Byte();
  const bool final_end = switches & 1;
  const std::string_view payload = in.Rest();

  // The lines: split at LF, without the CRs that end them (so that either
  // line end can be put back), CRs inside kept.
  std::vector<std::string> lines;
  for (std::size_t from = 0; from <= payload.size() && lines.size() < 80;) {
    std::size_t lf = payload.find('\n', from);
    if (lf == std::string_view::npos) lf = payload.size();
    std::string line(payload.substr(from, lf - from));
    while (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    from = lf + 1;
  }
  const std::size_t count = lines.size();

  const TDoorDropInfo crlf = Read(format, Join(lines, count, "\r\n", final_end));
  const TDoorDropInfo lf = Read(format, Join(lines, count, "\n", final_end));
  ExpectSame(crlf, lf, "a file and its LF twin differ");

  // Fields the format does not carry.
  const TDoorDropInfo defaults = door::DefaultDropInfo();
  for (int f = 0; f < kFieldCount; ++f) {
    const bool carried =
        std::any_of(format.sources.begin(), format.sources.end(), [f](const Source& s) { return s.field == f; });
    if (!carried && !SameField(static_cast<Field>(f), crlf, defaults)) {
      std::fprintf(stderr, "field %s: ", kFieldNames[f]);
      fuzz::Fail("a field the format does not carry changed");
    }
  }

  // Lines as written.
  const auto line = [&](int n) { return n <= static_cast<int>(count) ? lines[n - 1] : std::string(); };
  for (const std::string* name : {&crlf.RealName, &crlf.Alias}) {
    fuzz::Check(std::none_of(name->begin(), name->end(), UnsafeInName), "a name holds a control byte");
  }
  for (const Anchor& a : format.names) {
    if (TextField(a.field, crlf) != AsName(line(a.line))) {
      std::fprintf(stderr, "field %s: ", kFieldNames[a.field]);
      fuzz::Fail("a name line did not come back as written");
    }
  }
  for (const Anchor& a : format.numbers) {
    std::int32_t value = 0;
    if (PlainDecimal(line(a.line), value) && NumberField(a.field, crlf) != value) {
      std::fprintf(stderr, "field %s: ", kFieldNames[a.field]);
      fuzz::Fail("a plain number did not come back as written");
    }
  }

  // Nothing after the format's last line counts.
  const std::size_t last = static_cast<std::size_t>(format.last_line);
  if (count > last) {
    ExpectSame(crlf, Read(format, Join(lines, last, "\r\n", true)), "a line after the last one counted");
  }

  // Cut after line n: the fields from lines 1..n stay, and the missing lines
  // read as empty ones.
  const std::size_t n = std::min<std::size_t>(count, switches >> 1) % (last + 1);
  const TDoorDropInfo cut = Read(format, Join(lines, n, "\r\n", true));
  for (const Source& s : format.sources) {
    if (static_cast<std::size_t>(s.line) <= n && !SameField(s.field, cut, crlf)) {
      std::fprintf(stderr, "field %s, file cut after line %zu: ", kFieldNames[s.field], n);
      fuzz::Fail("a field changed when later lines went");
    }
  }
  std::vector<std::string> padded(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(n));
  padded.resize(last);
  ExpectSame(cut, Read(format, Join(padded, last, "\r\n", true)), "missing lines read unlike empty ones");
  return 0;
}
