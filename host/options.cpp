#include "host/options.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <system_error>

namespace kavro::host {

namespace fs = std::filesystem;

bool OnStdin(Mode m) { return m == Mode::kInetd || m == Mode::kInetdNodeSocket; }
bool Joined(Mode m) { return m != Mode::kDoor32 && m != Mode::kNodeSocket && !OnStdin(m); }
bool OnPty(Mode m) { return m == Mode::kStdioPty || m == Mode::kType0Pty; }

namespace {

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: door_host [--port N] [--door PATH] [--dir DOORDIR] "
               "[--mode door32|ns|inetd|inetd-ns|stdio-pty|stdio-pipe|type0-pty|type0-pipe] "
               "[--drop-file door32|door-sys|dorinfo] [--minutes N] [--name NAME] [--nodes N] "
               "[--callers N] [--console-log] [--utf8] [--line-ends-as-sent] [--nonblocking] "
               "[--hand-over-nonblocking] [--send-buffer BYTES] [--console-unread]\n");
  std::exit(2);
}

int NumberOption(const std::string& text) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 0 || v > 1'000'000) Usage();
  return static_cast<int>(v);
}

template <typename T>
T Choice(const std::map<std::string, T>& choices, const std::string& text) {
  const auto it = choices.find(text);
  if (it == choices.end()) Usage();
  return it->second;
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
  Options opt;
  // The door beside the host, wherever the host was found (argv[0] has no
  // directory when a shell found it on the PATH).
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  opt.door = (ec ? fs::path(argv[0]) : self).parent_path() / "kavro";
  static const std::map<std::string, DropFile> files = {
      {"door32", DropFile::kDoor32}, {"door-sys", DropFile::kDoorSys}, {"dorinfo", DropFile::kDorinfo}};
  static const std::map<std::string, Mode> modes = {
      {"door32", Mode::kDoor32},      {"ns", Mode::kNodeSocket},
      {"inetd", Mode::kInetd},        {"inetd-ns", Mode::kInetdNodeSocket},
      {"stdio-pty", Mode::kStdioPty}, {"stdio-pipe", Mode::kStdioPipe},
      {"type0-pty", Mode::kType0Pty}, {"type0-pipe", Mode::kType0Pipe}};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (a == "--port")
      opt.port = NumberOption(value());
    else if (a == "--door")
      opt.door = value();
    else if (a == "--dir")
      opt.dir = value();
    else if (a == "--minutes")
      opt.minutes = NumberOption(value());
    else if (a == "--name")
      opt.name = value();
    else if (a == "--nodes")
      opt.nodes = NumberOption(value());
    else if (a == "--callers")
      opt.callers = NumberOption(value());
    else if (a == "--console-log")
      opt.console_log = true;
    else if (a == "--console-unread")
      opt.console_unread = true;
    else if (a == "--utf8")
      opt.utf8 = true;
    else if (a == "--line-ends-as-sent")
      opt.line_ends_as_sent = true;
    else if (a == "--nonblocking")
      opt.nonblocking = true;
    else if (a == "--hand-over-nonblocking")
      opt.hand_over_nonblocking = true;
    else if (a == "--send-buffer")
      opt.send_buffer = NumberOption(value());
    else if (a == "--drop-file")
      opt.drop_file = Choice(files, value());
    else if (a == "--mode")
      opt.mode = Choice(modes, value());
    else
      Usage();
  }
  if (opt.port > 65535 || opt.nodes < 1) Usage();
  return opt;
}

}  // namespace kavro::host
