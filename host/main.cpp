// door_host: does for one door what a BBS does, for development, demonstration
// and tests (installed as kavro-host; `--help` and kavro-host(6) list the
// options). Telnet callers and browser callers (a page and a WebSocket) each
// get a node directory with a drop file and a door process started in the
// door's directory (so all nodes share one SCORES directory). The door either
// gets the caller's socket, or is joined to the caller through its standard
// input and output (a pty or pipes), the two ways Linux BBSes do it. One
// event loop serves every caller, so that none can hold up another.
// Each line of the log on standard output is one event.

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "host/door_launcher.h"
#include "host/log.h"
#include "host/options.h"
#include "host/server.h"
#include "host/startup_checks.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  // Every caller holds a few descriptors: as many as the system lets this
  // user have.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  kavro::host::KeepInheritedDescriptorsFromDoors();
  try {
    const kavro::host::Options opt = kavro::host::ParseOptions(argc, argv);
    const std::string name = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "door_host";
    // A mistake in the command line is one message now, not one per caller.
    std::string door_version;
    if (const auto problem = kavro::host::StartUpProblem(opt, &door_version)) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), problem->c_str());
      return 1;
    }
    kavro::host::Log("door %s answers %s", std::filesystem::absolute(opt.door).c_str(), door_version.c_str());
    boost::asio::io_context io(1);
    kavro::host::Server server(io, opt, name.c_str());
    return server.Run();
  } catch (const std::exception& e) {
    // Out of memory or descriptors: nothing the host can serve on.
    std::fprintf(stderr, "door_host: %s\n", e.what());
    return 1;
  }
}
