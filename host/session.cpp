#include "host/session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/log.h"
#include "host/node_files.h"

namespace kavro::host {

namespace {

using platform::FileDescriptor;

// One read; nullopt once the descriptor has ended (end of file, hang-up, error).
std::optional<std::string> ReadSome(int fd) {
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::string();
    return std::nullopt;
  }
}

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

}  // namespace

std::optional<Node> StartNode(const Options& opt, int number, int caller_number, FileDescriptor caller) {
  Node node;
  node.number = number;
  node.caller_number = caller_number;
  // The other side may be gone already; its end is noticed on reading.
  platform::WriteAll(caller.get(), LoginNegotiation(Joined(opt.mode)));
  const DoorCall call = PrepareNode(opt, number, caller_number, caller.get());
  if (!Joined(opt.mode) && !opt.console_unread && opt.console_log) {
    node.console_log.open(call.node_dir / "CONSOLE.LOG", std::ios::binary | std::ios::trunc);
  }
  if (!Joined(opt.mode) && (opt.nonblocking || opt.hand_over_nonblocking)) {
    fcntl(caller.get(), F_SETFL, fcntl(caller.get(), F_GETFL) | O_NONBLOCK);
  }
  node.caller_flags = fcntl(caller.get(), F_GETFL);
  auto door = LaunchDoor(opt, caller.get(), call.args);
  if (!door) return std::nullopt;
  node.door = std::move(*door);
  node.caller = std::move(caller);
  Log("node %d: caller %d started pid %d (%s)", number, caller_number, static_cast<int>(node.door.pid),
      call.drop.c_str());
  return node;
}

void TakeCallerInput(const Options& opt, Node& node) {
  const auto bytes = ReadSome(node.caller.get());
  if (bytes) {
    const std::string keys = node.keys.Filter(*bytes, !opt.line_ends_as_sent);
    if (node.door.door_in.is_open() && !keys.empty()) platform::WriteAll(node.door.door_in.get(), keys);
    return;
  }
  // The caller hung up: the door sees its input end (pipes) or its terminal
  // hang up (pty, once both master handles are closed).
  Log("node %d: caller hung up", node.number);
  node.caller.Close();
  node.door.door_in.Close();
  if (OnPty(opt.mode)) node.door.door_out.Close();
}

bool TakeDoorOutput(Node& node, FileDescriptor& from) {
  const auto bytes = ReadSome(from.get());
  if (!bytes) {
    from.Close();
    return false;
  }
  if (&from == &node.door.console) {
    node.console_log.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    node.console_log.flush();
  } else if (node.caller.is_open()) {
    platform::WriteAll(node.caller.get(), EscapeIac(*bytes));
  }
  return true;
}

void TakeStderr(Node& node) {
  const auto bytes = ReadSome(node.door.door_err.get());
  if (!bytes)
    node.door.door_err.Close();
  else
    node.stderr_bytes += bytes->size();
}

void DrainAfterExit(Node& node) {
  for (FileDescriptor* fd : {&node.door.door_out, &node.door.console}) {
    while (fd->is_open() && Readable(fd->get()) && TakeDoorOutput(node, *fd)) {
    }
  }
  while (node.door.door_err.is_open() && Readable(node.door.door_err.get())) TakeStderr(node);
}

void LogExit(const Node& node, int status) {
  if (WIFEXITED(status)) {
    Log("node %d: exited with code %d, %zu bytes on stderr", node.number, WEXITSTATUS(status), node.stderr_bytes);
    if (node.caller.is_open()) {
      const int flags = fcntl(node.caller.get(), F_GETFL);
      Log("node %d: handed back %s (%s at the start)", node.number, flags & O_NONBLOCK ? "non-blocking" : "blocking",
          node.caller_flags & O_NONBLOCK ? "non-blocking" : "blocking");
    }
  } else if (WIFSIGNALED(status)) {
    Log("node %d: killed by signal %d", node.number, WTERMSIG(status));
  }
}

void SayGoodbye(const Node& node) {
  if (node.caller.is_open()) platform::WriteAll(node.caller.get(), "\r\nBack at the board. Goodbye.\r\n");
}

}  // namespace kavro::host
