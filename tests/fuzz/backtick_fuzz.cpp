// Backtick processing on arbitrary texts in a local run, with the codes
// switched on. Every code must take exactly its own bytes: the pauses it ran
// (500 ms for l, 100 ms for w, 900 ms for the spinner) and the keys the MORE
// prompts waited for must match a plain walk of the code grammar, and the
// cursor must stay on the screen.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "door/input/keys.h"
#include "door/output/output.h"
#include "door/platform/keyboard.h"
#include "door/run/door_records.h"
#include "door/screen/text_codes.h"
#include "door/terminal/console.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace kavro;
namespace console = terminal::console;

// The keys on the local keyboard cycle through printable bytes, so the last
// key read tells how many were read (modulo the cycle).
constexpr int kKeyCycle = 90;
char KeyNumber(std::size_t n) { return static_cast<char>('!' + n % kKeyCycle); }

struct Expected {
  platform::Millis paused = 0;
  std::size_t keys = 0;
};

void Walk(std::string_view text, Expected& expected) {
  if (text.size() < 2 || text.find('`') == std::string_view::npos) return;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '`') {
      ++i;
      continue;
    }
    if (i + 1 == text.size()) break;  // a lone backtick at the end
    const char code = text[i + 1];
    if (code == 'r') {
      i += std::min<std::size_t>(3, text.size() - i);
      continue;
    }
    i += 2;
    if (code == 'l') expected.paused += 500;
    if (code == 'w') expected.paused += 100;
    if (code == '|') expected.paused += 900;
    if (code == 'k') ++expected.keys;
  }
}

class KeyPipe {
 public:
  explicit KeyPipe(std::size_t count) {
    if (::pipe(fds_) != 0) fuzz::Fail("pipe");
    std::string keys;
    for (std::size_t n = 0; n < count; ++n) keys += KeyNumber(n);
    if (::write(fds_[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
      fuzz::Fail("cannot fill the key pipe");
    }
    platform::keyboard::UseDescriptorForTests(fds_[0]);
  }
  ~KeyPipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return -1;  // keys for every possible MORE prompt must fit the pipe
  fuzz::Input in(data, size);
  const std::string_view lengths = in.Take(in.Byte() % 8);
  const std::string_view payload = in.Rest();

  fuzz::ResetKit();
  door::DoorState.BacktickCodes = true;
  const KeyPipe keys(payload.size() / 2 + 1);

  Expected expected;
  const platform::Millis start = platform::NowMs();
  for (const std::string_view piece : fuzz::Split(payload, lengths)) {
    // DoorWrite expands pipe codes before it reads backtick codes.
    Walk(piece.find('|') == std::string_view::npos ? std::string(piece) : door::PipeToAnsi(piece), expected);
    door::DoorWrite(piece);
    const int col = console::CursorColumn();
    const int row = console::CursorRow();
    fuzz::Check(col >= 1 && col <= console::WindowWidth() && row >= 1 && row <= console::WindowHeight(),
                "cursor outside the window");
  }
  fuzz::Check(platform::NowMs() - start == expected.paused, "the codes paused for the wrong time");
  if (expected.keys == 0) {
    fuzz::Check(door::DoorState.LastKeySource == 0, "a key was read without a MORE prompt");
  } else {
    fuzz::Check(door::DoorState.LastKey == static_cast<std::uint8_t>(KeyNumber(expected.keys - 1)),
                "the MORE prompts read a wrong number of keys");
  }
  return 0;
}
