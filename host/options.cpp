/*
 * Turns the command line into one Options value, or ends the process with a message. ParseOptions
 * walks the arguments once: names found in two tables set a number or a flag through a pointer to
 * member, and the others go through a chain of comparisons. Rules that join several options, or
 * are tighter than NumberOption's range, are checked after the loop, so the order of the options
 * does not matter to them. The helpers share program_name, which is set before any of them can
 * fail. The three predicates at the top sort the modes for the code that hands a caller over.
 */
#include "host/options.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <system_error>

namespace kavro::host {

namespace fs = std::filesystem;

// The caller's socket becomes the door's descriptor 0 in these modes. They are still socket modes,
// so Joined is false for them.
bool OnStdin(Mode m) { return m == Mode::kInetd || m == Mode::kInetdNodeSocket; }
// Defined by exclusion: a Mode added later counts as joined unless it is named here or in OnStdin.
bool Joined(Mode m) { return m != Mode::kDoor32 && m != Mode::kNodeSocket && !OnStdin(m); }
// A subset of the joined modes; the other joined ones use pipes.
bool OnPty(Mode m) { return m == Mode::kStdioPty || m == Mode::kType0Pty; }

namespace {

// Printed as an argument to "%s", never as the format itself, so the %n and %c in the text come
// out as written. The defaults quoted here are only text: changing one does not change what the
// program does.
constexpr const char* kHelp =
    "Does for one door what a BBS does: every caller who connects gets a node\n"
    "directory with a drop file, and the door started in the door's directory.\n"
    "Callers come by telnet, in a web browser, by SSH, or sent by boards over\n"
    "RLogin or SSH.\n"
    "\n"
    "Listening:\n"
    "  --port N             telnet callers on port N (default 2323; 0: any free port).\n"
    "                       Without --port and with another listener, none for telnet.\n"
    "  --address ADDR       the telnet listener's address (default 127.0.0.1)\n"
    "  --web PORT           browser callers: the page at / and its WebSocket at /ws\n"
    "  --web-address ADDR   the web listener's address (default 127.0.0.1)\n"
    "  --web-root DIR       the page's files (default: web/ beside the program, else\n"
    "                       ../share/kavro/web from it)\n"
    "  --origin ORIGIN      a page on another site (https://bbs.example.org) that may\n"
    "                       open /ws; the page's own host always may. Repeatable.\n"
    "  --host-name NAME     a name browsers reach this host by (bbs.example.org), besides\n"
    "                       its address and, on loopback, localhost. Repeatable.\n"
    "  --proxy ADDR         a reverse proxy at ADDR: its X-Forwarded-For names the\n"
    "                       browser's address\n"
    "  --rlogin PORT        callers sent by boards over RLogin; each board is named in\n"
    "                       the --boards file\n"
    "  --rlogin-address ADDR  the RLogin listener's address (default 127.0.0.1)\n"
    "  --boards FILE        the boards that may send callers: a line each with the\n"
    "                       board's tag, its secret and the addresses it calls from;\n"
    "                       read again at SIGHUP\n"
    "  --ssh PORT           callers by SSH: the user name is the caller's name, and no\n"
    "                       password is asked for, except of a user name in a board's\n"
    "                       form ([TAG]name), whose password is that board's secret\n"
    "  --ssh-address ADDR   the SSH listener's address (default 127.0.0.1)\n"
    "  --host-key FILE      the SSH host key, made there on the first start (default:\n"
    "                       ssh_host_ed25519_key in $STATE_DIRECTORY, else in\n"
    "                       $XDG_STATE_HOME/kavro-host, else ~/.local/state/kavro-host)\n"
    "  --login-seconds N    an RLogin handshake or an SSH login must be over within N\n"
    "                       seconds (default 30)\n"
    "  --per-ip N           at most N calls at once from one address, every way in\n"
    "                       together (default 4; 0: no limit)\n"
    "  --ping-seconds N     ping a quiet browser after N seconds, and end its call\n"
    "                       after N more without an answer (default 30); an SSH\n"
    "                       caller gets a keep-alive every N seconds, and one whose\n"
    "                       connection acknowledges nothing for 2N seconds is gone\n"
    "  --hold SECONDS       a browser call whose connection is lost is held this long\n"
    "                       for its page to come back to (a reload, a network that\n"
    "                       drops out); the door sees nothing meanwhile (default 60;\n"
    "                       0: the door is hung up at once, as for telnet callers)\n"
    "  --stall-seconds N    end a call whose browser, SSH caller or relayed telnet or\n"
    "                       RLogin caller has taken none of the door's output for N\n"
    "                       seconds (default 60)\n"
    "\n"
    "The door:\n"
    "  --door PATH          the door program (default: kavro beside this program)\n"
    "  --dir DOORDIR        the door's directory; nodes go in DOORDIR/nodes/N (default .)\n"
    "  --mode MODE          how a telnet caller is handed over (default door32):\n"
    "                         door32    -D DOOR32.SYS naming the inherited socket\n"
    "                         ns        -N<node> -S<fd>, the socket inherited\n"
    "                         inetd     the socket as descriptor 0, DOOR32.SYS naming 0\n"
    "                         inetd-ns  the same with -N<node> -S0\n"
    "                         stdio-pty, stdio-pipe  -X, the caller on standard input\n"
    "                                   and output (a pty or pipes), relayed by the host\n"
    "                         type0-pty, type0-pipe  the same with a comm type 0 DOOR32.SYS\n"
    "                       A browser caller's door gets a socket in the socket modes.\n"
    "  --drop-file KIND     door32 (default), door-sys (DOOR.SYS) or dorinfo (DORINFO1.DEF)\n"
    "  --minutes N          the time the drop file gives each caller (default 60)\n"
    "  --name NAME          the caller's name in the drop file; %n is the node, %c the\n"
    "                       caller's number (default \"Caller %n\")\n"
    "  --nodes N            nodes at once (default 16)\n"
    "  --callers N          end after N callers have come and gone (default: never)\n"
    "  --utf8               pass -U: the callers' terminals speak UTF-8 (browsers always do)\n"
    "  --line-ends-as-sent  stdio modes: the caller's line ends reach the door unfolded\n"
    "  --send-buffer BYTES  each caller's socket send buffer (SO_SNDBUF)\n"
    "  --console-log        socket modes: the door's standard output is a pty, kept in\n"
    "                       DOORDIR/nodes/N/CONSOLE.LOG\n"
    "  --console-unread     socket modes: the door's standard output is a pty nobody reads\n"
    "  --nonblocking        socket modes: the host's handle of the connection is made\n"
    "                       non-blocking while the door runs, every 50 ms\n"
    "  --hand-over-nonblocking  socket modes: the connection is non-blocking at the start\n"
    "  --help               this text\n"
    "  --version            the host's version\n"
    "\n"
    "Each line of the log on standard output is one event.\n";

// The fallback for a start without a usable argv[0]; ParseOptions replaces it otherwise.
std::string program_name = "door_host";

// Exit status 2 marks a mistake in the command line, while main returns 1 when the host cannot
// start. The callers rely on this not returning: they go on to use the value they have just
// checked.
[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for the options.\n", program_name.c_str(), why.c_str(),
               program_name.c_str());
  std::exit(2);
}

// Takes whole decimal numbers from 0 to 1,000,000. As no negative number gets through, a port
// below 0 can stand for a listener that was not asked for.
int NumberOption(const std::string& option, const std::string& text) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // The empty text needs its own test, since strtol gives 0 for it and leaves end at the
  // terminator. "12x" stops at the 'x' and is refused. A number too long for a long comes back as
  // the largest or smallest one and fails the range test, and what passes fits an int.
  if (text.empty() || *end != '\0' || v < 0 || v > 1'000'000) Usage(option + " takes a number, not '" + text + "'");
  return static_cast<int>(v);
}

// The word must match a key exactly, case included. The option's name goes into the message with
// its dashes, as in: no --mode 'foo'.
template <typename T>
T Choice(const std::map<std::string, T>& choices, const std::string& option, const std::string& text) {
  const auto it = choices.find(text);
  if (it == choices.end()) Usage("no " + option + " '" + text + "'");
  return it->second;
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
  Options opt;
  // Only the last part of the path is kept, and it is set first because Usage, --help and
  // --version print it.
  if (argc > 0 && argv[0] != nullptr && *argv[0] != '\0') program_name = fs::path(argv[0]).filename().string();
  // The door beside the host, wherever the host was found (argv[0] has no
  // directory when a shell found it on the PATH).
  std::error_code ec;
  // The link leads to the running program's own file. ec is looked at again for the web root at
  // the end, so it must not be reused for another call in between.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // A host at /usr/games/kavro-host gets /usr/games/kavro. Set before the loop, so that --door
  // replaces it.
  opt.door = (ec ? fs::path(argv[0]) : self).parent_path() / "kavro";
  static const std::map<std::string, DropFile> files = {
      {"door32", DropFile::kDoor32}, {"door-sys", DropFile::kDoorSys}, {"dorinfo", DropFile::kDorinfo}};
  // The keys are the words --help lists; a new mode needs an entry here, a line there and a look
  // at the predicates above.
  static const std::map<std::string, Mode> modes = {
      {"door32", Mode::kDoor32},      {"ns", Mode::kNodeSocket},
      {"inetd", Mode::kInetd},        {"inetd-ns", Mode::kInetdNodeSocket},
      {"stdio-pty", Mode::kStdioPty}, {"stdio-pipe", Mode::kStdioPipe},
      {"type0-pty", Mode::kType0Pty}, {"type0-pipe", Mode::kType0Pipe}};
  // The options that take a number, and those that set a flag, by name.
  static const std::map<std::string, int Options::*> numbers = {
      {"--web", &Options::web_port},       {"--rlogin", &Options::rlogin_port},
      {"--ssh", &Options::ssh_port},       {"--login-seconds", &Options::login_seconds},
      {"--per-ip", &Options::per_address}, {"--ping-seconds", &Options::ping_seconds},
      {"--hold", &Options::hold_seconds},  {"--stall-seconds", &Options::stall_seconds},
      {"--minutes", &Options::minutes},    {"--nodes", &Options::nodes},
      {"--callers", &Options::callers},    {"--send-buffer", &Options::send_buffer},
  };
  static const std::map<std::string, bool Options::*> flags = {
      {"--console-log", &Options::console_log},
      {"--console-unread", &Options::console_unread},
      {"--utf8", &Options::utf8},
      {"--line-ends-as-sent", &Options::line_ends_as_sent},
      {"--nonblocking", &Options::nonblocking},
      {"--hand-over-nonblocking", &Options::hand_over_nonblocking},
  };
  // opt.port has a value even when nobody gave one, so only this flag tells whether --port was on
  // the command line.
  bool port_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the argument after the option and moves i past it, so the loop does not read it as an
    // option. Whatever stands there is taken, dashes or not: "--name --utf8" names the caller
    // "--utf8". Calling it twice for one option would eat two arguments.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(a + " needs a value");
      return argv[++i];
    };
    auto number = [&]() { return NumberOption(a, value()); };
    // Acts as soon as it is reached: a mistake before it is reported instead, and anything after
    // it is not read.
    if (a == "--help") {
      std::printf("usage: %s [OPTION]...\n%s", program_name.c_str(), kHelp);
      std::exit(0);
    }
    if (a == "--version") {
      std::printf("%s %s\n", program_name.c_str(), KAVRO_VERSION);
      std::exit(0);
    }
    // An option that takes a plain number needs only a table entry and a help line. Given twice,
    // the last value counts, whereas --origin and --host-name below add to a list.
    if (const auto it = numbers.find(a); it != numbers.end()) {
      opt.*(it->second) = number();
      continue;
    }
    if (const auto it = flags.find(a); it != flags.end()) {
      opt.*(it->second) = true;
      continue;
    }
    // Kept out of the number table because it has to set port_given as well.
    if (a == "--port") {
      opt.port = number();
      port_given = true;
    } else if (a == "--address")
      opt.address = value();
    else if (a == "--web-address")
      opt.web_address = value();
    else if (a == "--web-root")
      opt.web_root = value();
    else if (a == "--origin")
      opt.origins.push_back(value());
    else if (a == "--host-name")
      opt.host_names.push_back(value());
    else if (a == "--proxy")
      opt.proxy = value();
    else if (a == "--rlogin-address")
      opt.rlogin_address = value();
    else if (a == "--boards")
      opt.boards = value();
    else if (a == "--ssh-address")
      opt.ssh_address = value();
    else if (a == "--host-key")
      opt.host_key = value();
    else if (a == "--door")
      opt.door = value();
    else if (a == "--dir")
      opt.dir = value();
    else if (a == "--name")
      opt.name = value();
    else if (a == "--drop-file")
      opt.drop_file = Choice(files, a, value());
    else if (a == "--mode")
      opt.mode = Choice(modes, a, value());
    else
      Usage("no option '" + a + "'");
  }
  // NumberOption lets larger numbers through, and Listen narrows the port to 16 bits: 65536 would
  // become 0, which means any free port.
  if (opt.port > 65535 || opt.web_port > 65535 || opt.rlogin_port > 65535 || opt.ssh_port > 65535) {
    Usage("a port is at most 65535");
  }
  // Zero passes NumberOption, so the options for which it makes no sense are refused one by one
  // here; for --hold and --per-ip it has a meaning.
  if (opt.login_seconds < 1) Usage("--login-seconds takes at least 1");
  // Port 0 counts as asked for, hence >= 0. Checked after the loop, so --boards may come before or
  // after --rlogin.
  if (opt.rlogin_port >= 0 && opt.boards.empty()) Usage("--rlogin needs --boards: only boards send RLogin callers");
  if (opt.nodes < 1) Usage("--nodes takes at least 1");
  if (opt.ping_seconds < 1) Usage("--ping-seconds takes at least 1");
  if (opt.stall_seconds < 1) Usage("--stall-seconds takes at least 1");
  // With no listener named, telnet is the one that opens. "--web 8080" alone turns it off, and
  // "--web 8080 --port 2323" gives both.
  opt.telnet = port_given || (opt.web_port < 0 && opt.rlogin_port < 0 && opt.ssh_port < 0);
  // Worked out only when --web-root left it empty. The web directory beside the program wins if it
  // exists; the shared path is taken without looking whether it is there.
  if (opt.web_root.empty()) {
    const fs::path here = (ec ? fs::path(argv[0]) : self).parent_path();
    // Logged as /usr/share/kavro/web, not /usr/games/../share/kavro/web.
    opt.web_root =
        (fs::exists(here / "web") ? here / "web" : here / ".." / "share" / "kavro" / "web").lexically_normal();
  }
  return opt;
}

}  // namespace kavro::host
