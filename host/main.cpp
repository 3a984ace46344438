// door_host: does for one door what a BBS does, for development, demonstration
// and tests. It listens on a loopback TCP port; every caller who connects gets
// a node directory with a DOOR32.SYS and a door process started in the door's
// directory (so all nodes share one SCORES directory). The door either
// inherits the caller's socket, or is joined to the caller through its
// standard input and output (a pty or pipes), the two ways Linux BBSes do it.
//
//   door_host [--port N] [--door PATH] [--dir DOORDIR] [--mode MODE]
//             [--drop-file door32|door-sys|dorinfo] [--minutes N] [--name NAME]
//             [--nodes N] [--callers N] [--console-log] [--utf8] [--line-ends-as-sent]
//             [--nonblocking] [--hand-over-nonblocking] [--send-buffer BYTES]
//             [--console-unread]
//
// MODE: door32 (default; -D<node dir>/DOOR32.SYS, comm type 2, socket inherited)
//       ns      (-N<node> -S<fd>, socket inherited)
//       inetd   (the socket as descriptor 0, as inetd-style hosts pass it:
//                DOOR32.SYS naming handle 0; standard output as in door32)
//       inetd-ns (the same with -N<node> -S0)
//       stdio-pty, stdio-pipe   (-X with a DOOR32.SYS, caller on stdin/stdout)
//       type0-pty, type0-pipe   (DOOR32.SYS of comm type 0, no -X)
// --drop-file door-sys or dorinfo writes DOOR.SYS or DORINFO1.DEF instead of
//   DOOR32.SYS, as older boards do, with the caller on COM1: (with the stdio
//   modes that is what -X overrides; in the socket modes the door is left to
//   find that COM1 is no connection of its own).
// --line-ends-as-sent (stdio modes): the caller's line ends reach the door as
//   the client sent them (CR LF, CR NUL), as boards that pass the telnet
//   stream through do; by default they are folded to one CR.
// --nonblocking (socket modes): the host's own handle of the connection is
//   made non-blocking while the door runs, again every 50 ms, as a board's
//   own thread may do at any time; the door shares that file status.
// --hand-over-nonblocking (socket modes): the connection is non-blocking when
//   the door starts, and the host leaves it so.
// --console-unread (socket modes): the door's standard output is a pty, as
//   the sysop's terminal would be, that nobody reads (a console left alone).
// --send-buffer BYTES: the socket buffer for what is sent to each caller
//   (SO_SNDBUF), so a caller who stops reading soon holds the door up.
// After each door's end the log says how the connection came back ("handed
// back blocking" or "non-blocking", and how it was at the start); with
// --nonblocking that is as the host last set it.
// --port 0 takes any free port; the first line of the log names it.
// --name is the caller's name in the drop file: %n stands for the node, %c
//   for the caller's number (1 for the first caller served, and so on).
// --callers N ends the host after N callers have come and gone (for tests).
// --console-log (socket modes): the door's standard output is a pty, as the
//   sysop's terminal would be, and what the door draws there is kept in
//   <dir>/nodes/<node>/CONSOLE.LOG.
// --utf8 passes -U: the callers' terminals read and send UTF-8 (a plain
//   telnet in a Linux terminal), and the door translates its CP437 for them.
// Each line of the log on standard output is one event.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "door/platform/file_io.h"
#include "host/listener.h"
#include "host/log.h"
#include "host/options.h"
#include "host/session.h"

namespace {

namespace fs = std::filesystem;
using kavro::platform::FileDescriptor;
using namespace kavro::host;

volatile std::sig_atomic_t stop_requested = 0;
extern "C" void OnStopSignal(int) { stop_requested = 1; }

// On SIGTERM or SIGINT every node is hung up, as a BBS going down does, and
// given a few seconds to end.
void HangUpAll(std::map<int, Node>& nodes) {
  for (auto& [number, node] : nodes) kill(node.door.pid, SIGHUP);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!nodes.empty()) {
    for (auto it = nodes.begin(); it != nodes.end();) {
      int status = 0;
      if (waitpid(it->second.door.pid, &status, WNOHANG) == it->second.door.pid) {
        LogExit(it->second, status);
        it = nodes.erase(it);
      } else {
        ++it;
      }
    }
    if (nodes.empty()) break;
    if (std::chrono::steady_clock::now() > deadline) {
      for (auto& [number, node] : nodes) {
        kill(node.door.pid, SIGKILL);
        waitpid(node.door.pid, nullptr, 0);
        Log("node %d: killed", number);
      }
      nodes.clear();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Accept(const Options& opt, const FileDescriptor& listener, std::map<int, Node>& nodes, int& callers) {
  FileDescriptor caller(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!caller.is_open()) return;
  if (opt.send_buffer > 0) {
    setsockopt(caller.get(), SOL_SOCKET, SO_SNDBUF, &opt.send_buffer, sizeof opt.send_buffer);
  }
  int number = 1;
  while (nodes.count(number)) ++number;
  if (number > opt.nodes) {
    kavro::platform::WriteAll(caller.get(), "All nodes are busy.\r\n");
    return;
  }
  if (auto node = StartNode(opt, number, ++callers, std::move(caller))) {
    nodes.emplace(number, std::move(*node));
  } else {
    Log("node %d: cannot start the door: %s", number, std::strerror(errno));
  }
}

// Every ended door is logged and its caller let go; the count of them.
int ReapEnded(std::map<int, Node>& nodes) {
  int ended = 0;
  for (auto it = nodes.begin(); it != nodes.end();) {
    int status = 0;
    Node& node = it->second;
    if (waitpid(node.door.pid, &status, WNOHANG) != node.door.pid) {
      ++it;
      continue;
    }
    DrainAfterExit(node);
    LogExit(node, status);
    SayGoodbye(node);
    ++ended;
    it = nodes.erase(it);
  }
  return ended;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);

  const Options opt = ParseOptions(argc, argv);
  int port = 0;
  const FileDescriptor listener = Listen(opt.port, port);
  Log("listening on 127.0.0.1:%d, door %s in %s", port, fs::absolute(opt.door).c_str(), fs::absolute(opt.dir).c_str());

  std::map<int, Node> nodes;  // by node number
  int finished = 0;
  int callers = 0;
  while ((opt.callers == 0 || finished < opt.callers) && !stop_requested) {
    std::vector<pollfd> set;
    set.push_back({listener.get(), POLLIN, 0});
    for (auto& [number, node] : nodes) {
      // With an inherited socket the door reads the caller; the host must not.
      if (node.caller.is_open() && Joined(opt.mode)) set.push_back({node.caller.get(), POLLIN, 0});
      for (const FileDescriptor* fd : {&node.door.door_out, &node.door.console, &node.door.door_err}) {
        if (fd->is_open()) set.push_back({fd->get(), POLLIN, 0});
      }
    }
    if (opt.nonblocking && !Joined(opt.mode)) {
      for (auto& [number, node] : nodes) {
        if (!node.caller.is_open()) continue;
        const int flags = fcntl(node.caller.get(), F_GETFL);
        if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(node.caller.get(), F_SETFL, flags | O_NONBLOCK);
      }
    }
    // The timeout is how soon an ended door is noticed.
    if (poll(set.data(), set.size(), 50) < 0 && errno != EINTR) break;

    for (const pollfd& p : set) {
      if (p.revents == 0) continue;
      if (p.fd == listener.get()) {
        Accept(opt, listener, nodes, callers);
        continue;
      }
      for (auto& [number, node] : nodes) {
        if (node.caller.is_open() && p.fd == node.caller.get()) {
          TakeCallerInput(opt, node);
        } else if (node.door.door_out.is_open() && p.fd == node.door.door_out.get()) {
          TakeDoorOutput(node, node.door.door_out);
        } else if (node.door.console.is_open() && p.fd == node.door.console.get()) {
          TakeDoorOutput(node, node.door.console);
        } else if (node.door.door_err.is_open() && p.fd == node.door.door_err.get()) {
          TakeStderr(node);
        }
      }
    }
    finished += ReapEnded(nodes);
  }
  if (stop_requested) HangUpAll(nodes);
  return 0;
}
