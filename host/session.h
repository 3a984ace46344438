#pragma once
// One caller's call, by telnet, from a browser, or sent by a board: the
// node's files, the door started for it, the bytes between the two, and the
// end, on the host's event loop.

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "door/platform/file_io.h"
#include "door/transport/telnet_filter.h"
#include "host/caller_link.h"
#include "host/options.h"
#include "host/screen_model.h"
#include "host/telnet.h"

namespace kavro::host {

class WebLink;

// The most of a door's output the host reads at once, and so the largest
// frame or send it makes of it: a full screen fits.
inline constexpr std::size_t kDoorGulp = 16 * 1024;

class Session : public std::enable_shared_from_this<Session> {
 public:
  // ended(node) once the call is over: the door has ended (or never
  // started) and the caller has been let go.
  Session(boost::asio::io_context& io, const Options& opt, int node, int caller_number, std::function<void(int)> ended);

  // A telnet caller on the connected socket fd.
  void StartTelnet(platform::FileDescriptor caller);
  // A browser caller whose WebSocket is open. A page that can come back
  // (it offered the call protocol) is told its call's token, and its call
  // is held when its connection is lost (--hold).
  void StartWeb(std::shared_ptr<WebLink> link, bool page_can_return);
  // The page of this call is back (or in another window) on link: the
  // screen is repainted from the host's model, then relayed as before. A
  // window that still had the call is told that it moved on.
  void Resume(std::shared_ptr<WebLink> link);

  // The call's token while a page may still come back to it; empty else.
  const std::string& token() const { return token_; }
  // Whether the call is held: its browser has gone, the door goes on.
  bool held() const { return held_; }
  // A caller who speaks no telnet, named name: on the connected socket fd
  // (RLogin), or on a link of its own (SSH). A socket door gets -P.
  void StartPlain(platform::FileDescriptor caller, const std::string& name);
  void StartPlain(std::shared_ptr<CallerLink> link, const std::string& name);

  int node() const { return node_; }
  pid_t pid() const { return pid_; }

  // The door may have ended (SIGCHLD): its last output goes to the caller,
  // then the caller is let go.
  void CheckExited();
  // The host is going down: the door gets its hang-up, the caller is let go.
  void HangUp();
  // The host's end of the call after the door's end (or a forced one).
  void LogExit(int status) const;
  // --nonblocking: the host's handle of the connection made non-blocking again.
  void ReassertNonblocking() const;

 private:
  using Descriptor = boost::asio::posix::stream_descriptor;

  // How the caller's bytes are taken and given: telnet both ways, a
  // browser's WebSocket, or plain bytes both ways.
  enum class Kind { kTelnet, kBrowser, kPlain };

  void Begin(Mode mode, int socket_fd, bool utf8);
  // The door's end of a socket pair for a caller on a link (socket modes);
  // closed when joined, or when it cannot be made (the call refused).
  platform::FileDescriptor PairForDoor(bool* failed);
  void Refuse(const std::string& why);
  void Watch(std::optional<Descriptor>& from, std::array<char, 4096>& buffer, void (Session::*take)(std::string_view));
  void ReadDoor();
  void DrainDoor();
  void TakeDoorOutput(std::string_view bytes);
  void TakeConsole(std::string_view bytes);
  void TakeStderr(std::string_view bytes);
  void TakeCallerInput(std::string_view bytes);
  void WriteToDoor();
  void CallerGone(const std::string& why);
  void Hold();
  void GiveUp();
  // The door sees its caller hang up.
  void HangUpDoor();
  void Greet(WebLink& link, bool resumed) const;
  void AttachLink();
  void MaybeWrapUp();
  void WrapUp();
  void End();

  boost::asio::io_context& io_;
  const Options& opt_;
  int node_;
  int caller_number_;
  std::function<void(int)> ended_;
  Kind kind_ = Kind::kTelnet;
  Mode mode_ = Mode::kDoor32;
  std::string name_;  // the caller's own name; empty: --name's

  // Socket modes, telnet: the caller's connection, which the door has too. A
  // BBS keeps its own handle while the door runs, and ends the call itself
  // once the door has returned.
  platform::FileDescriptor raw_caller_;
  int caller_flags_ = 0;  // its file status flags at the door's start
  std::shared_ptr<CallerLink> link_;
  bool caller_gone_ = false;

  pid_t pid_ = -1;
  int status_ = 0;
  bool exited_ = false;
  bool wrapped_up_ = false;
  boost::asio::steady_timer drain_deadline_;

  // The door's side: what it writes (a pty master, a pipe, or the host's end
  // of a browser caller's socket pair), where the caller's keys go, its
  // standard error and the sysop's console.
  std::optional<Descriptor> door_out_;
  std::optional<Descriptor> door_in_;  // empty when door_out_ takes the keys too
  std::optional<Descriptor> door_err_;
  std::optional<Descriptor> console_;
  platform::FileDescriptor unread_console_;
  platform::FileDescriptor console_log_;
  std::array<char, 4096> err_buffer_{};
  std::array<char, 4096> console_buffer_{};
  bool door_reading_ = false;
  std::string to_door_;
  std::string to_door_in_flight_;
  bool door_writing_ = false;
  std::size_t stderr_bytes_ = 0;

  // A browser call whose page can come back: its token, the model of the
  // caller's screen that a returning page is repainted from, and the hold.
  std::string token_;
  std::unique_ptr<ScreenModel> model_;
  std::shared_ptr<WebLink> web_link_;  // link_, as the browser's
  boost::asio::steady_timer hold_timer_;
  bool held_ = false;

  CallerKeys keys_;                 // a telnet caller's keys for a joined door
  door::TelnetFilter door_telnet_;  // a socket door's telnet, for a browser
};

}  // namespace kavro::host
