// The caller's input path on a real socketpair: arbitrary bytes sent in
// arbitrary pieces pass the telnet filter and the input pipeline to
// DoorReadKey. A model of that path (receives of at most 1024 bytes taken
// only when no key waits, the pure pipeline fed what passes the telnet
// filter, escape waits that see only bytes already sent) predicts every
// key, and the door must return exactly those keys. The telnet filter on
// its own must give the same bytes however its input is cut.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/input/keys.h"
#include "door/platform/keyboard.h"
#include "door/run/door_records.h"
#include "door/terminal/input_pipeline.h"
#include "door/transport/socket_transport.h"
#include "door/transport/telnet_filter.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace kavro;

// What the door has not yet received, and the pipeline it has fed.
struct Model {
  std::string unreceived;
  door::TelnetFilter telnet;
  terminal::InputPipeline pipeline{terminal::KeySet::kCaller};

  void Receive() {
    const std::string_view chunk = std::string_view(unreceived).substr(0, 1024);
    pipeline.Feed(door::TelnetFilterFeed(telnet, chunk), 0);
    unreceived.erase(0, chunk.size());
  }
  // A key is waiting: the door receives while none waits and the socket has more.
  bool Available() {
    while (!pipeline.HasKey() && !unreceived.empty()) Receive();
    return pipeline.HasKey();
  }
  // One DoorReadKey; nullopt when it would wait for bytes not yet sent.
  // With may_wait false, only a key that is whole without the escape wait
  // (what DoorKeyPressed reports). A door that waits with nothing more to
  // receive cuts what is pending once its wait is over.
  std::optional<terminal::Key> ReadKey(bool may_wait = true) {
    if (!Available()) {
      if (!may_wait || !pipeline.Deadline()) return std::nullopt;
      pipeline.Flush();
      if (!pipeline.HasKey()) return std::nullopt;
    }
    return pipeline.PopDecoded();
  }
};

class Fds {
 public:
  Fds() {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair_) != 0 || ::pipe(keys_) != 0) {
      fuzz::Fail("socketpair or pipe");
    }
    int big = 1 << 20;
    ::setsockopt(pair_[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    ::fcntl(pair_[1], F_SETFL, O_NONBLOCK);
  }
  ~Fds() {
    for (int fd : {pair_[0], pair_[1], keys_[0], keys_[1]}) ::close(fd);
  }
  int door() const { return pair_[0]; }
  int caller() const { return pair_[1]; }
  int local_keys() const { return keys_[0]; }
  void Send(std::string_view bytes) const {
    if (!bytes.empty() && ::write(caller(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      fuzz::Fail("the socket did not take a piece");
    }
  }
  void DrainCaller() const {
    char sink[256];
    while (::read(caller(), sink, sizeof sink) > 0) {
    }
  }

 private:
  int pair_[2] = {-1, -1};
  int keys_[2] = {-1, -1};
};

void CheckTelnetSplits(std::string_view payload, std::string_view lengths) {
  door::TelnetFilter whole_filter;
  const std::string whole = door::TelnetFilterFeed(whole_filter, payload);
  door::TelnetFilter split_filter;
  std::string split;
  for (const std::string_view piece : fuzz::Split(payload, lengths)) {
    split += door::TelnetFilterFeed(split_filter, piece);
  }
  fuzz::Check(split == whole, "the telnet filter depends on how its input is cut");
  fuzz::Check(split_filter.state == whole_filter.state, "the telnet filter ended in another state");
  if (payload.find('\xFF') == std::string_view::npos) {
    fuzz::Check(whole == payload, "the telnet filter changed bytes without IAC");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return -1;  // every piece must fit the socket buffer
  fuzz::Input in(data, size);
  const std::string_view lengths = in.Take(in.Byte() % 32);
  const std::string_view payload = in.Rest();
  CheckTelnetSplits(payload, lengths);

  fuzz::ResetKit();
  const Fds fds;
  platform::keyboard::UseDescriptorForTests(fds.local_keys());
  door::DoorDropInfo.CommType = 2;
  door::DoorDropInfo.CommHandle = fds.door();
  door::SocketAttach(fds.door());
  fds.DrainCaller();

  Model model;
  const auto read_what_model_predicts = [&] {
    for (;;) {
      Model next = model;
      const std::optional<terminal::Key> key = next.ReadKey();
      if (!key) return;
      model = std::move(next);
      const std::uint8_t got = door::DoorReadKey();
      fuzz::Check(got == key->code, "DoorReadKey returned another key");
      fuzz::Check(door::DoorState.LastKeyExtended == key->extended, "LastKeyExtended is wrong");
      fuzz::Check(door::DoorState.LastKeySource == 2, "LastKeySource is not the caller");
    }
  };
  for (const std::string_view piece : fuzz::Split(payload, lengths)) {
    fds.Send(piece);
    model.unreceived += piece;
    read_what_model_predicts();
  }
  Model now = model;
  fuzz::Check(door::DoorKeyPressed() == now.ReadKey(false).has_value(), "DoorKeyPressed disagrees with the keys whole");
  fuzz::Check(door::SocketConnected(), "the carrier dropped while the caller is connected");
  door::SocketReset();
  return 0;
}
