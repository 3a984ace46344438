/*
 * Runs the game inside the test process against a scripted caller and reads back what was drawn.
 * GameTest resets the kit and the game; ScriptedCaller then attaches one end of a socketpair to
 * the door, while a thread gathers the other end into received_, which Take hands over under the
 * same mutex. The fixture has to come before the caller, because its reset would undo the caller's
 * socket and hooks. The free functions work on captured streams or expected text: they find cursor
 * moves and marker pieces, replay a stream on the console model, and lay out score lists.
 */
#include "tests/support/game_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "door/output/output.h"
#include "tests/support/child_process.h"
#include "tests/support/kit_reset.h"

namespace kavro::test {

GameTest::GameTest() {
  ResetKit();
  // Nothing is in the pipe until TypeLocally writes to it, so the door sees an idle keyboard. If
  // the pipe cannot be made, both descriptors stay -1 and the destructor leaves them alone.
  if (::pipe(local_keys_) == 0) platform::keyboard::UseDescriptorForTests(local_keys_[0]);
  game::ResetGameState();
  game::ScoreListKind = "0";
  // The fixed seed gives each test the same random sequence, so results can be compared with exact
  // values.
  game::SeedRandom(2048);
}

GameTest::~GameTest() {
  door::SocketReset();
  for (int fd : local_keys_) {
    if (fd >= 0) ::close(fd);
  }
}

void GameTest::TypeLocally(std::string_view bytes) {
  // A failed assertion leaves only this function; the calling test goes on.
  ASSERT_EQ(::write(local_keys_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

ScriptedCaller::ScriptedCaller() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair");
  // The door's end stays blocking. Only the caller's end is made non-blocking, so that Drain
  // returns when the queue is empty instead of waiting.
  door_fd_ = fds[0];
  caller_fd_ = fds[1];
  ::fcntl(caller_fd_, F_SETFL, ::fcntl(caller_fd_, F_GETFL) | O_NONBLOCK);
  // 8 << 20 is 8 MiB. The kernel may grant less, so the buffers alone do not replace the reader
  // thread.
  int big = 8 << 20;
  ::setsockopt(door_fd_, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  ::setsockopt(caller_fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);

  door::DoorDropInfo.CommType = 2;
  door::DoorDropInfo.CommHandle = door_fd_;
  door::SocketAttach(door_fd_);
  // The once-a-second checks notice the end of the keys as a lost carrier;
  // idle and time limits and the status line stay out of the way.
  door::DoorState.ChecksActive = true;
  door::DoorState.IdleCheck = false;
  door::DoorState.OnTimeExpired = nullptr;
  door::DoorState.OnStatusLine = nullptr;
  door::DoorState.OnCarrierLost = [] { throw KeysRanOut(); };
  door::DoorState.RunStart = platform::NowMs();
  door::DoorState.LastKeyTime = platform::NowMs();
  // Pushes the greeting out and collects it before the reader thread exists, which is why
  // received_ can be used here without the mutex.
  door::SocketFlush();
  Drain();
  received_.clear();  // the telnet greeting
  // The door writes from this same thread: without a reader on the far
  // side a long stream would fill the socket and block it for good.
  reader_ = std::thread([this] {
    while (!stop_.load()) {
      // Waits outside the lock, for 10 ms at most, so that Take can get in while the stream is
      // quiet and stop_ is noticed soon.
      pollfd ready{caller_fd_, POLLIN, 0};
      ::poll(&ready, 1, 10);
      const std::lock_guard<std::mutex> lock(mutex_);
      // Once the door's end is closed, poll returns immediately each time; the pause keeps the
      // loop from spinning until stop_ is set.
      if (!Drain()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
}

ScriptedCaller::~ScriptedCaller() {
  stop_.store(true);
  // The reader must be finished before the descriptors are closed, or it could read from a number
  // that has been given to another file.
  reader_.join();
  door::SocketReset();
  ::close(door_fd_);
  ::close(caller_fd_);
}

void ScriptedCaller::Send(std::string_view bytes) { WriteAll(caller_fd_, bytes, "send to the door failed"); }

void ScriptedCaller::EndKeys() {
  door::DoorState.IdleCheck = true;
  door::DoorState.IdleLimit = 3600;
  // Throws the same exception as a lost carrier, so a test has one thing to catch however the keys
  // end.
  door::DoorState.OnIdleTimeout = [] { throw KeysRanOut(); };
}

std::string ScriptedCaller::Take() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // What the door gathered since its last wait: its end of the run (the
  // product's last flush is the close) or the test's pause.
  door::DoorFlush();
  // Bytes written to a Unix socket can be read at the other end at once, so this picks up the
  // flush without waiting for the reader thread.
  Drain();
  std::string out;
  out.swap(received_);
  return out;
}

bool ScriptedCaller::Drain() {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(caller_fd_, buffer, sizeof buffer);
    if (n == 0) return false;
    // An empty non-blocking queue shows up as a read error, so an error means "nothing more for
    // now"; only end of stream gives false.
    if (n < 0) return true;
    received_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string ConsoleRow(int row) {
  std::string text;
  for (int column = 1; column <= terminal::console::kColumns; ++column) {
    text.push_back(static_cast<char>(terminal::console::CellAt(column, row).ch));
  }
  return text;
}

std::vector<game::ScreenPos> CursorMoves(std::string_view stream) {
  std::vector<game::ScreenPos> moves;
  for (std::size_t at = stream.find("\x1b["); at != std::string_view::npos; at = stream.find("\x1b[", at + 2)) {
    std::size_t i = at + 2;
    int numbers[2] = {0, 0};
    int count = 0;
    bool digits = false;
    for (; i < stream.size() && count < 2; ++i) {
      const char ch = stream[i];
      if (ch >= '0' && ch <= '9') {
        numbers[count] = numbers[count] * 10 + (ch - '0');
        digits = true;
      } else if (ch == ';' && digits && count == 0) {
        count = 1;
        digits = false;
      } else {
        break;
      }
    }
    // Both numbers must be there: "\x1b[12;40f" gives column 40, row 12, while "\x1b[5f" and
    // "\x1b[;5f" are passed over.
    if (count == 1 && digits && i < stream.size() && stream[i] == 'f') {
      moves.push_back({numbers[1], numbers[0]});
    }
  }
  return moves;
}

std::size_t CountOf(std::string_view haystack, std::string_view needle) {
  // An empty needle is found at every position without moving on, so the loop below would not end.
  if (needle.empty()) return 0;
  std::size_t count = 0;
  // Matches do not overlap: "aa" is counted twice in "aaaa".
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

void ReplayOnConsole(std::string_view stream, std::string_view until) {
  if (!until.empty()) {
    const std::size_t at = stream.find(until);
    if (at != std::string_view::npos) stream = stream.substr(0, at + until.size());
  }
  // The ANSI reader is reset along with the console, so that no colour or half-read sequence from
  // an earlier stream affects this one.
  terminal::console::Reset();
  door::LocalAnsiReset();
  door::LocalAnsiWrite(stream);
}

std::string SlotRecord(const std::string& name, const std::string& date, int moves, int score, int tile) {
  char buffer[160];
  // The widths are minimums: "Ann" is padded to 20 columns, but a longer name is printed whole and
  // pushes the rest to the right.
  std::snprintf(buffer, sizeof buffer, "%-20s    %s%8d%8d%7d", name.c_str(), date.c_str(), moves, score, tile);
  return buffer;
}

std::string BulletinBytes(bool hall_of_fame, const std::vector<std::string>& rows) {
  const auto sp = [](int n) { return std::string(static_cast<std::size_t>(n), ' '); };
  const std::string nobody = "<- Nobody Yet ->" + sp(36);
  const std::string colour = hall_of_fame ? "\x1b[1;36m" : "\x1b[1;35m";
  std::string text = " \r\n";
  // The blanks bring either title to 79 columns: 27 + 24 + 28 for the hall of fame, 28 + 22 + 29
  // for the scoreboard.
  text += colour +
          (hall_of_fame ? sp(27) + "-= KAVRO HALL OF FAME =-" + sp(28) : sp(28) + "-= KAVRO SCOREBOARD =-" + sp(29)) +
          "\r\n";
  text += " \r\n";
  text += colour +
          (hall_of_fame ? sp(18) + "* LAST 10 PLAYERS TO REACH THE 2048 TILE *" + sp(19)
                        : sp(30) + "* LAST 10 PLAYERS *" + sp(30)) +
          "\r\n";
  text += " \r\n";
  text += "\x1b[1;37m" + sp(14) + "Name" + sp(21) + "Date" + sp(6) + "Moves" + sp(3) + "Score" + sp(3) + "Tile" +
          sp(10) + "\r\n";
  text += "\x1b[1;37m" + sp(12) + std::string(59, '=') + sp(7) + "\r\n";
  for (int k = 1; k <= 10; ++k) {
    const std::string row = k <= static_cast<int>(rows.size()) ? rows[k - 1] : nobody;
    // One blank less before 10 keeps the full stops of all ten ranks in column 11.
    text += "\x1b[1;33m" + sp(k < 10 ? 9 : 8) + std::to_string(k) + ".\x1b[1;32m " + row + "\r\n";
  }
  text += " \r\n \r\n\x1b[40m \r\n";
  return text;
}

std::string FileBytes(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

void InstallMarkerArt() {
  // This is the game's shared art, not a copy: the markers stay in place for later drawing until
  // the art is set again.
  game::TTileArt& art = game::TileArt;
  art.BoardFrame = "{BF}";
  for (int i = 1; i <= 11; ++i) art.SpawnFrames[i] = "{S" + std::to_string(i) + "}";
  for (int k = 0; k <= 12; ++k) art.TileFaces[k] = "{F" + std::to_string(k) + "}";
  for (int t = 1; t <= 5; ++t) art.TitleScreens[t] = "{T" + std::to_string(t) + "}";
  art.WinScreen = "{WIN}";
  art.LoseScreen = "{LOSE}";
  art.CreditsScreen = "{CR}";
  for (int h = 1; h <= 3; ++h) art.HelpPages[h] = "{H" + std::to_string(h) + "}";
}

std::vector<DrawnPiece> DrawnPieces(std::string_view stream) {
  std::vector<DrawnPiece> pieces;
  // Only absolute moves change this position; text and markers do not advance it, so two markers
  // in a row get the same place. "\x1b[7;23f{F3}" gives F3 at column 23, row 7.
  game::ScreenPos cursor{1, 1};
  for (std::size_t i = 0; i < stream.size(); ++i) {
    if (stream[i] == '{') {
      const std::size_t close = stream.find('}', i);
      // A brace that is not closed ends the scan, and the pieces found before it are still
      // returned.
      if (close == std::string_view::npos) break;
      pieces.push_back({cursor, std::string(stream.substr(i + 1, close - i - 1))});
      i = close;
      continue;
    }
    if (stream.substr(i, 2) != "\x1b[") continue;
    // ESC [ row ; column f
    std::size_t j = i + 2;
    int numbers[2] = {0, 0};
    int count = 0;
    for (; j < stream.size(); ++j) {
      const char ch = stream[j];
      if (ch >= '0' && ch <= '9') {
        numbers[count] = numbers[count] * 10 + (ch - '0');
      } else if (ch == ';' && count == 0) {
        count = 1;
      } else {
        break;
      }
    }
    if (count == 1 && j < stream.size() && stream[j] == 'f') cursor = {numbers[1], numbers[0]};
  }
  return pieces;
}

std::vector<std::string> PieceNames(std::string_view stream) {
  std::vector<std::string> names;
  for (const DrawnPiece& p : DrawnPieces(stream)) names.push_back(p.piece);
  return names;
}

}  // namespace kavro::test
