#include "host/session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <boost/asio/write.hpp>

#include "door/terminal/telnet_bytes.h"
#include "host/call_token.h"
#include "host/door_launcher.h"
#include "host/log.h"
#include "host/node_files.h"
#include "host/telnet_link.h"
#include "host/web_link.h"

namespace kavro::host {

namespace asio = boost::asio;
using boost::system::error_code;
using platform::FileDescriptor;

namespace {

// How long an ended door's last output may take to arrive.
constexpr auto kDrainTime = std::chrono::seconds(2);

constexpr std::string_view kGoodbye = "\r\nBack at the board. Goodbye.\r\n";
constexpr std::string_view kCannotStart = "\r\nThe board cannot start the door now. Please call again later.\r\n";

// The descriptor, moved to one the event loop owns (still close-on-exec).
int TakeFd(FileDescriptor& fd) {
  const int taken = fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
  fd.Close();
  return taken;
}

}  // namespace

Session::Session(asio::io_context& io, const Options& opt, int node, int caller_number, std::function<void(int)> ended)
    : io_(io),
      opt_(opt),
      node_(node),
      caller_number_(caller_number),
      ended_(std::move(ended)),
      drain_deadline_(io),
      hold_timer_(io) {}

void Session::StartTelnet(FileDescriptor caller) {
  mode_ = opt_.mode;
  // The other side may be gone already; its end is noticed later.
  platform::WriteAll(caller.get(), LoginNegotiation(Joined(mode_)));
  if (Joined(mode_)) {
    link_ = std::make_shared<TelnetLink>(io_, TakeFd(caller), opt_.stall_seconds);
    Begin(mode_, -1, opt_.utf8);
  } else {
    raw_caller_ = std::move(caller);
    Begin(mode_, raw_caller_.get(), opt_.utf8);
  }
}

void Session::StartWeb(std::shared_ptr<WebLink> link, bool page_can_return) {
  kind_ = Kind::kBrowser;
  mode_ = opt_.mode;
  web_link_ = link;
  link_ = std::move(link);
  if (page_can_return) {
    if (opt_.hold_seconds > 0) {
      token_ = NewCallToken();
      // The door is told its caller reads UTF-8 (-U), so the model reads it too.
      model_ = std::make_unique<ScreenModel>(ScreenCharset::kUtf8);
    }
    Greet(*web_link_, false);
  }
  bool failed = false;
  const FileDescriptor door_end = PairForDoor(&failed);
  if (!failed) Begin(mode_, door_end.get(), true);
  // door_end closes here: the door has its own.
}

void Session::StartPlain(FileDescriptor caller, const std::string& name) {
  kind_ = Kind::kPlain;
  mode_ = opt_.mode;
  name_ = name;
  if (Joined(mode_)) {
    link_ = std::make_shared<TelnetLink>(io_, TakeFd(caller), opt_.stall_seconds);
    Begin(mode_, -1, opt_.utf8);
  } else {
    raw_caller_ = std::move(caller);
    Begin(mode_, raw_caller_.get(), opt_.utf8);
  }
}

void Session::StartPlain(std::shared_ptr<CallerLink> link, const std::string& name) {
  kind_ = Kind::kPlain;
  mode_ = opt_.mode;
  name_ = name;
  link_ = std::move(link);
  bool failed = false;
  const FileDescriptor door_end = PairForDoor(&failed);
  if (!failed) Begin(mode_, door_end.get(), opt_.utf8);
}

FileDescriptor Session::PairForDoor(bool* failed) {
  *failed = false;
  if (Joined(mode_)) return {};
  // The door's connection is one end of a socket pair; the host relays
  // between the other end and the caller's link.
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    *failed = true;
    Refuse(std::string("cannot make a socket pair: ") + std::strerror(errno));
    return {};
  }
  door_out_.emplace(io_, pair[0]);
  FileDescriptor door_end(pair[1]);
  if (opt_.send_buffer > 0) {
    setsockopt(door_end.get(), SOL_SOCKET, SO_SNDBUF, &opt_.send_buffer, sizeof opt_.send_buffer);
  }
  return door_end;
}

void Session::Begin(Mode mode, int socket_fd, bool utf8) {
  std::string error;
  const auto call =
      PrepareNode(opt_, Handover{mode, socket_fd, utf8, kind_ == Kind::kPlain, name_}, node_, caller_number_, &error);
  if (!call) {
    Refuse(error);
    return;
  }
  if (!Joined(mode) && !opt_.console_unread && opt_.console_log) {
    const auto path = call->node_dir / "CONSOLE.LOG";
    console_log_ = FileDescriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!console_log_.is_open()) {
      Refuse("cannot write " + path.string() + ": " + std::strerror(errno));
      return;
    }
  }
  if (raw_caller_.is_open()) {
    if (opt_.nonblocking || opt_.hand_over_nonblocking) {
      fcntl(raw_caller_.get(), F_SETFL, fcntl(raw_caller_.get(), F_GETFL) | O_NONBLOCK);
    }
    caller_flags_ = fcntl(raw_caller_.get(), F_GETFL);
  }
  auto door = LaunchDoor(opt_, mode, socket_fd, call->args);
  if (!door) {
    Log("node %d: cannot start the door: %s", node_, std::strerror(errno));
    Refuse("");
    return;
  }
  pid_ = door->pid;
  auto adopt = [this](std::optional<Descriptor>& into, FileDescriptor& fd) {
    if (fd.is_open()) into.emplace(io_, TakeFd(fd));
  };
  adopt(door_out_, door->door_out);
  if (door_out_) {
    error_code ignored;
    door_out_->non_blocking(true, ignored);  // DrainDoor reads until it would wait
  }
  adopt(door_in_, door->door_in);
  adopt(door_err_, door->door_err);
  adopt(console_, door->console);
  unread_console_ = std::move(door->unread_console);
  Log("node %d: caller %d started pid %d (%s)", node_, caller_number_, static_cast<int>(pid_), call->drop.c_str());

  Watch(door_err_, err_buffer_, &Session::TakeStderr);
  Watch(console_, console_buffer_, &Session::TakeConsole);
  ReadDoor();
  AttachLink();
}

void Session::AttachLink() {
  if (!link_) return;
  auto self = shared_from_this();
  // Room again for the door's output: what it wrote meanwhile is read at
  // once, since the loop's waits see only new output arriving, and a door
  // whose pipe is full writes none.
  link_->Start({[self](std::string_view bytes) { self->TakeCallerInput(bytes); },
                [self](const std::string& why) { self->CallerGone(why); }, [self] { self->DrainDoor(); }});
  if (to_door_.size() >= kCallerQueueLimit) link_->PauseInput(true);
}

void Session::Greet(WebLink& link, bool resumed) const {
  // What the page keeps and shows when it comes back, and how long it may.
  std::string text = "{\"hold\":" + std::to_string(token_.empty() ? 0 : opt_.hold_seconds);
  if (!token_.empty()) text += ",\"call\":\"" + token_ + "\"";
  text += resumed ? ",\"resumed\":true}" : ",\"resumed\":false}";
  link.Greet(std::move(text));
}

void Session::Resume(std::shared_ptr<WebLink> link) {
  const bool took_over = link_ != nullptr;
  if (took_over) {
    Log("node %d: the call went on in another window", node_);
    web_link_->MovedOn();
  } else {
    Log("node %d: held call resumed", node_);
  }
  held_ = false;
  hold_timer_.cancel();
  // A token shown once is spent: one seen by anyone else is worth nothing.
  token_ = NewCallToken();
  web_link_ = link;
  link_ = std::move(link);
  Greet(*web_link_, true);
  link_->Send(model_->Repaint());
  AttachLink();
  DrainDoor();
}

void Session::Refuse(const std::string& why) {
  if (!why.empty()) Log("node %d: error: %s", node_, why.c_str());
  auto self = shared_from_this();
  if (raw_caller_.is_open()) {
    platform::WriteAll(raw_caller_.get(), kCannotStart);
    raw_caller_.Close();
  }
  if (link_) {
    link_->Finish(kCannotStart, true, [self] { self->End(); });
  } else {
    asio::post(io_, [self] { self->End(); });
  }
}

void Session::Watch(std::optional<Descriptor>& from, std::array<char, 4096>& buffer,
                    void (Session::*take)(std::string_view)) {
  if (!from) return;
  from->async_read_some(asio::buffer(buffer),
                        [self = shared_from_this(), &from, &buffer, take](error_code ec, std::size_t n) {
                          if (ec) {
                            if (ec != asio::error::operation_aborted) from.reset();
                            self->MaybeWrapUp();
                            return;
                          }
                          ((*self).*take)(std::string_view(buffer.data(), n));
                          self->Watch(from, buffer, take);
                        });
}

void Session::ReadDoor() {
  if (!door_out_ || door_reading_) return;
  // A caller who is behind holds up their door, and nobody else.
  if (link_ && link_->Queued() >= kCallerQueueLimit) return;
  door_reading_ = true;
  door_out_->async_wait(Descriptor::wait_read, [self = shared_from_this()](error_code ec) {
    self->door_reading_ = false;
    if (ec) {
      if (ec != asio::error::operation_aborted) self->door_out_.reset();
      self->MaybeWrapUp();
      return;
    }
    self->DrainDoor();
  });
}

void Session::DrainDoor() {
  // Every door's output is read into this one buffer and passed on at once:
  // the loop is one thread, so no session keeps a buffer of its own.
  static std::array<char, kDoorGulp> gulp;
  while (door_out_ && !(link_ && link_->Queued() >= kCallerQueueLimit)) {
    error_code ec;
    const std::size_t n = door_out_->read_some(asio::buffer(gulp), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) break;
    if (ec) {
      door_out_.reset();
      MaybeWrapUp();
      return;
    }
    TakeDoorOutput(std::string_view(gulp.data(), n));
    // Short of the buffer: the door has nothing more now, and its next
    // write wakes the wait (no read just to learn that).
    if (n < gulp.size()) break;
  }
  ReadDoor();
}

void Session::TakeDoorOutput(std::string_view bytes) {
  // A door's output seldom holds a 0xFF: then it goes out as it came.
  const bool no_iac = bytes.find(terminal::kIac) == std::string_view::npos;
  if (kind_ == Kind::kTelnet) {
    if (link_) link_->Send(no_iac ? bytes : terminal::DoubleIac(bytes));
    return;
  }
  std::string filtered;
  std::string_view shown = bytes;
  // A plain caller's socket door has -P, a joined door writes plain bytes,
  // and a socket door's plain stretch needs no filter.
  if (kind_ == Kind::kBrowser && !Joined(mode_) && !(no_iac && door_telnet_.state == door::TelnetState::Data)) {
    // The door speaks telnet on its socket; a browser gets only the data.
    filtered = door::TelnetFilterFeed(door_telnet_, bytes);
    shown = filtered;
  }
  // Held or not, the model sees what the caller's screen would.
  if (model_) model_->Feed(shown);
  // Without a link the caller has gone: the door's words go nowhere.
  if (link_) link_->Send(shown);
}

void Session::TakeConsole(std::string_view bytes) {
  if (console_log_.is_open()) platform::WriteAll(console_log_.get(), bytes);
}

void Session::TakeStderr(std::string_view bytes) { stderr_bytes_ += bytes.size(); }

void Session::TakeCallerInput(std::string_view bytes) {
  if (kind_ == Kind::kTelnet) {
    to_door_ += keys_.Filter(bytes, !opt_.line_ends_as_sent);
  } else if (kind_ == Kind::kPlain && !Joined(mode_)) {
    to_door_ += bytes;  // the door has -P: bytes as they came
  } else if (Joined(mode_)) {
    to_door_ += opt_.line_ends_as_sent ? std::string(bytes) : keys_.Fold(bytes);
  } else {
    to_door_ += terminal::DoubleIac(bytes);  // the door reads telnet
  }
  WriteToDoor();
  if (link_ && to_door_.size() >= kCallerQueueLimit) link_->PauseInput(true);
}

void Session::WriteToDoor() {
  std::optional<Descriptor>& target = door_in_ ? door_in_ : door_out_;
  if (!target || door_writing_ || to_door_.empty()) return;
  to_door_in_flight_.swap(to_door_);
  to_door_.clear();
  door_writing_ = true;
  asio::async_write(*target, asio::buffer(to_door_in_flight_), [self = shared_from_this()](error_code ec, std::size_t) {
    self->door_writing_ = false;
    self->to_door_in_flight_.clear();
    if (ec) {
      self->to_door_.clear();
      return;
    }
    if (self->link_ && self->to_door_.size() < kCallerQueueLimit) self->link_->PauseInput(false);
    self->WriteToDoor();
  });
}

void Session::CallerGone(const std::string& why) {
  Log("node %d: caller hung up (%s)", node_, why.c_str());
  if (link_) link_->Drop();
  link_.reset();
  web_link_.reset();
  if (!token_.empty() && !exited_) {
    Hold();
    return;
  }
  HangUpDoor();
}

void Session::Hold() {
  Log("node %d: call held for %d s for its page to come back", node_, opt_.hold_seconds);
  held_ = true;
  hold_timer_.expires_after(std::chrono::seconds(opt_.hold_seconds));
  hold_timer_.async_wait([self = shared_from_this()](error_code ec) {
    if (!ec && self->held_) self->GiveUp();
  });
  // Nobody reads: the door's output goes to the model only, at once.
  DrainDoor();
}

void Session::GiveUp() {
  Log("node %d: held call given up after %d s: the door is hung up", node_, opt_.hold_seconds);
  held_ = false;
  token_.clear();
  HangUpDoor();
}

void Session::HangUpDoor() {
  to_door_.clear();
  // The door sees its input end (pipes), its terminal hang up (pty, once
  // both master handles are closed) or its connection close (socket pair).
  door_in_.reset();
  if (door_out_ && (!Joined(mode_) || OnPty(mode_))) {
    ::shutdown(door_out_->native_handle(), SHUT_RDWR);
    if (OnPty(mode_)) door_out_.reset();
  }
  ReadDoor();  // what the door still writes is read, and dropped
}

void Session::CheckExited() {
  if (pid_ < 0 || exited_) return;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return;
  exited_ = true;
  status_ = status;
  drain_deadline_.expires_after(kDrainTime);
  drain_deadline_.async_wait([self = shared_from_this()](error_code ec) {
    if (ec) return;
    self->door_out_.reset();
    self->console_.reset();
    self->door_err_.reset();
    self->MaybeWrapUp();
  });
  MaybeWrapUp();
}

void Session::MaybeWrapUp() {
  if (exited_ && !wrapped_up_ && !door_out_ && !console_ && !door_err_) WrapUp();
}

void Session::WrapUp() {
  wrapped_up_ = true;
  drain_deadline_.cancel();
  // The door has ended: there is no call to come back to.
  token_.clear();
  held_ = false;
  hold_timer_.cancel();
  LogExit(status_);
  door_in_.reset();
  auto self = shared_from_this();
  if (raw_caller_.is_open()) {
    link_ = std::make_shared<TelnetLink>(io_, TakeFd(raw_caller_), opt_.stall_seconds);
  }
  if (link_) {
    link_->Finish(kGoodbye, false, [self] { self->End(); });
  } else {
    End();
  }
}

void Session::End() {
  if (auto ended = std::exchange(ended_, nullptr)) ended(node_);
}

void Session::HangUp() {
  ended_ = nullptr;
  drain_deadline_.cancel();
  token_.clear();
  held_ = false;
  hold_timer_.cancel();
  if (pid_ > 0 && !exited_) kill(pid_, SIGHUP);
  if (link_) link_->Drop();
  link_.reset();
  web_link_.reset();
  door_in_.reset();
  if (door_out_ && (!Joined(mode_) || OnPty(mode_))) door_out_.reset();
}

void Session::LogExit(int status) const {
  if (WIFEXITED(status)) {
    Log("node %d: exited with code %d, %zu bytes on stderr", node_, WEXITSTATUS(status), stderr_bytes_);
    if (raw_caller_.is_open()) {
      const int flags = fcntl(raw_caller_.get(), F_GETFL);
      Log("node %d: handed back %s (%s at the start)", node_, flags & O_NONBLOCK ? "non-blocking" : "blocking",
          caller_flags_ & O_NONBLOCK ? "non-blocking" : "blocking");
    }
  } else if (WIFSIGNALED(status)) {
    Log("node %d: killed by signal %d", node_, WTERMSIG(status));
  }
}

void Session::ReassertNonblocking() const {
  if (!raw_caller_.is_open() || exited_) return;
  const int flags = fcntl(raw_caller_.get(), F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(raw_caller_.get(), F_SETFL, flags | O_NONBLOCK);
}

}  // namespace kavro::host
