// The caller's input path on a real socketpair: arbitrary bytes sent in
// arbitrary pieces pass the telnet filter, the line-end normalisation of
// each receive and DoorReadKey's decoding. A model of that path (receives of
// at most 1024 bytes taken only when the door's buffer is empty, escape
// waits that see only bytes already sent) predicts every key, and the door
// must return exactly those keys. The telnet filter on its own must give the
// same bytes however its input is cut.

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
#include "door/transport/socket_transport.h"
#include "door/transport/telnet_filter.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace kavro;
using namespace std::string_view_literals;

std::string Replace(std::string_view text, std::string_view from, char to) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, from.size()) == from) {
      out += to;
      i += from.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string Normalise(std::string_view data) {
  return Replace(Replace(Replace(data, "\r\n"sv, '\r'), "\r\0"sv, '\r'), "\n"sv, '\r');
}

struct Key {
  std::uint8_t ch;
  bool extended;
};

// What the door has not yet received, what it holds, and the filter state.
// Line ends are one stream however the receives cut it: the bytes held are
// what is left of the normalised whole of what passed the telnet filter.
struct Model {
  std::string unreceived;
  std::string filtered;
  std::size_t taken = 0;
  std::string held;
  door::TelnetFilter telnet;

  void Receive() {
    const std::string_view chunk = std::string_view(unreceived).substr(0, 1024);
    filtered += door::TelnetFilterFeed(telnet, chunk);
    unreceived.erase(0, chunk.size());
    held = Normalise(filtered).substr(taken);
  }
  // A byte is waiting: the door receives while it holds nothing and the
  // socket has more.
  bool Available() {
    while (held.empty() && !unreceived.empty()) Receive();
    return !held.empty();
  }
  std::uint8_t Take() {
    const auto c = static_cast<std::uint8_t>(held.front());
    held.erase(0, 1);
    ++taken;
    return c;
  }
  // The byte just taken goes back: the sequence it began is not one.
  void Untake(char c) {
    held.insert(held.begin(), c);
    --taken;
  }
  // One DoorReadKey; nullopt when it would wait for bytes not yet sent.
  // With may_wait false, only a key that is whole without the escape wait
  // (what DoorKeyPressed reports).
  //
  // The caller's grammar: an arrow in any form a terminal sends it (ESC [ or
  // ESC O, any parameters, final A-D) is the PC's extended arrow; every
  // other complete sequence, an ESC [ sequence broken off by a byte that
  // cannot belong to it (that byte then starts afresh), one left unfinished
  // when the wait is over, and one of more than 16 bytes are dropped whole.
  // ESC followed by a byte that starts no sequence is ESC and then that
  // byte; a lone ESC or ESC O is given as its bytes once the wait is over.
  std::optional<Key> ReadKey(bool may_wait = true) {
    for (;;) {
      if (!Available()) return std::nullopt;
      const std::uint8_t c = Take();
      if (c != 27) return Key{c, false};
      if (!Available()) {
        if (!may_wait) return std::nullopt;
        return Key{27, false};
      }
      const char intro = held.front();
      if (intro != '[' && intro != 'O') return Key{27, false};
      Take();
      if (intro == 'O') {
        if (!Available()) {
          if (!may_wait) return std::nullopt;
          Untake('O');
          return Key{27, false};
        }
        const auto final_byte = static_cast<std::uint8_t>(held.front());
        if (final_byte < 0x40 || final_byte > 0x7E) {
          Untake('O');
          return Key{27, false};
        }
        Take();
        if (const auto arrow = Arrow(final_byte)) return Key{*arrow, true};
        continue;
      }
      // ESC [: a second [ is the Linux console's function keys, one final byte.
      std::size_t length = 2;
      bool linux_function = false;
      if (Available() && held.front() == '[') {
        Take();
        linux_function = true;
        ++length;
      }
      for (;;) {
        if (!Available()) {
          if (!may_wait) return std::nullopt;
          break;  // unfinished when the wait is over: dropped
        }
        const auto b = static_cast<std::uint8_t>(held.front());
        if (b >= 0x40 && b <= 0x7E) {
          Take();
          const auto arrow = Arrow(b);
          if (!linux_function && arrow && length + 1 <= 16) return Key{*arrow, true};
          break;
        }
        if (linux_function || b < 0x20 || b > 0x3F) break;  // broken off: b starts afresh
        Take();
        ++length;
      }
    }
  }

  static std::optional<std::uint8_t> Arrow(std::uint8_t final_byte) {
    switch (final_byte) {
      case 'A': return 72;
      case 'B': return 80;
      case 'C': return 77;
      case 'D': return 75;
      default: return std::nullopt;
    }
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
      const std::optional<Key> key = next.ReadKey();
      if (!key) return;
      model = std::move(next);
      const std::uint8_t got = door::DoorReadKey();
      fuzz::Check(got == key->ch, "DoorReadKey returned another key");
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
