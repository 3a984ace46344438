// The door finds out by itself whether the caller's terminal reads UTF-8 or
// CP437: it asks for the cursor position, draws one c-cedilla in UTF-8 and
// asks again. A terminal emulator (libvterm) of each kind plays the caller,
// answering as such a terminal does; others never answer, answer late, or
// answer junk. The door is the echo door (tests/programs), whose greeting
// holds a CP437 glyph (0xFE) and which echoes every key it gets.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "door/transport/telnet_filter.h"
#include "tests/support/case_printer.h"
#include "tests/support/child_process.h"
#include "tests/support/door_directory.h"
#include "tests/support/door_process.h"
#include "tests/support/vterm_screen.h"

namespace kavro::test {
namespace {

using kavro::test::PrintTo;
using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kGreeting = "ECHO DOOR READY";
constexpr std::string_view kUtf8Square = "\u25A0";  // the greeting's 0xFE as UTF-8
// Where the cursor is, c-cedilla in UTF-8, where it is now.
constexpr std::string_view kQuestion = "\x1b[6n\xC3\xA7\x1b[6n";

enum class Link { kSocket, kStdio };

// The door on a socketpair (named in DOOR32.SYS) or, in stdio mode (-X), on pipes, with
// the sysop's console written to a file when it ends.
class EchoDoor {
 public:
  explicit EchoDoor(Link link, std::vector<std::string> extra = {}) : link_(link) {
    DoorLaunch launch;
    launch.program = TestProgram("echo_door");
    if (link == Link::kSocket) {
      Door32Sys fields;
      fields.handle = pair_.door;
      launch.args = {"-D" + dir_.WriteDoor32Sys(fields)};
      launch.inherit = {pair_.door};
    } else {
      launch.args = {"-X", "-D" + dir_.WriteDoor32Sys({})};
      launch.link = CallerLink::kPipes;
    }
    launch.args.insert(launch.args.end(), extra.begin(), extra.end());
    launch.env["KAVRO_CONSOLE_DUMP"] = (dir_ / "console.txt").string();
    launch.cwd = dir_.path().string();
    door_.emplace(launch);
    pair_.CloseDoorEnd();
  }

  int read_fd() const { return link_ == Link::kSocket ? pair_.caller : door_->output_fd(); }
  void Type(std::string_view bytes) {
    if (link_ == Link::kSocket) {
      WriteAll(pair_.caller, bytes);
    } else {
      door_->SendToStdin(bytes);
    }
  }
  void HangUp() {
    if (link_ == Link::kSocket) {
      pair_.CloseCallerEnd();
    } else {
      door_->HangUp();
    }
  }
  std::optional<int> WaitExit() { return door_->WaitExit(20s); }
  // The sysop's console as it was at the end, row by row.
  std::vector<std::string> Console() const {
    std::ifstream in(dir_ / "console.txt", std::ios::binary);
    std::vector<std::string> rows;
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    return rows;
  }
  Link link() const { return link_; }

 private:
  Link link_;
  DoorDirectory dir_;
  SocketPair pair_;
  std::optional<DoorProcess> door_;
};

// The caller's side: what the door sends, its data bytes shown on an
// emulated terminal whose answers go wherever `answer` sends them.
class Caller {
 public:
  Caller(EchoDoor& door, StreamCharset charset) : door_(door), screen_(charset) {}

  // Reads until `needle` has come (true) or `timeout` has passed.
  bool ReadUntil(std::string_view needle, std::chrono::milliseconds timeout,
                 const std::function<void(const std::string&)>& answer = {}) {
    const auto give_up = Clock::now() + timeout;
    while (!Shows(needle)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
      if (left <= 0ms) return false;
      pollfd p{door_.read_fd(), POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(door_.read_fd(), buffer, sizeof buffer);
      if (n <= 0) return false;
      std::string bytes(buffer, static_cast<std::size_t>(n));
      if (door_.link() == Link::kSocket) bytes = door::TelnetFilterFeed(telnet_, bytes);
      if (question_at_ == Clock::time_point{} && (data_ + bytes).find(kQuestion) != std::string::npos) {
        question_at_ = Clock::now();
      }
      data_ += bytes;
      screen_.Feed(bytes);
      const std::string replies = screen_.TakeReplies();
      if (!replies.empty() && answer) answer(replies);
    }
    return true;
  }
  const std::string& data() const { return data_; }
  const VtermScreen& screen() const { return screen_; }
  // On the screen (a redraw in stdio mode skips what is there already), or
  // in the bytes.
  bool Shows(std::string_view needle) const {
    if (data_.find(needle) != std::string::npos) return true;
    for (int row = 1; row <= screen_.rows(); ++row) {
      if (screen_.RowText(row).find(needle) != std::string::npos) return true;
    }
    return false;
  }
  Clock::time_point question_at() const { return question_at_; }

 private:
  EchoDoor& door_;
  VtermScreen screen_;
  door::TelnetFilter telnet_;
  std::string data_;
  Clock::time_point question_at_{};
};

// The echo door's echoes: the line below its greeting.
std::string Echoes(const VtermScreen& screen) {
  std::string row = screen.RowText(2);
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

// Row 25 of the sysop's console: the status line.
std::string StatusLine(const EchoDoor& door) {
  const std::vector<std::string> rows = door.Console();
  return rows.size() >= 25 ? rows[24] : "";
}

// The caller's character set is the run's log line's to tell: between the
// banner's square (column 49) and the node (column 71) the status line holds
// nothing.
void ExpectNothingBetweenBannerAndNode(const EchoDoor& door) {
  const std::string line = StatusLine(door);
  ASSERT_EQ(line.size(), 80u) << line;
  EXPECT_EQ(line[48], '\xFE') << line;
  EXPECT_EQ(line.substr(49, 21), std::string(21, ' ')) << line;
  EXPECT_EQ(line.substr(70, 7), "NODE: 1") << line;
}

struct TerminalCase {
  const char* name;
  StreamCharset terminal;  // what the emulated terminal reads
  bool utf8_expected;
};

class CallerTerminal : public testing::TestWithParam<TerminalCase> {};

TEST_P(CallerTerminal, GetsItsOwnCharacterSetWithoutBeingTold) {
  const TerminalCase& c = GetParam();
  EchoDoor door(Link::kSocket);
  Caller caller(door, c.terminal);
  ASSERT_TRUE(caller.ReadUntil(kGreeting, 10s, [&](const std::string& replies) { door.Type(replies); }))
      << testing::PrintToString(caller.data());
  const auto answered = Clock::now() - caller.question_at();
  EXPECT_LT(answered, 900ms) << "the door stops waiting as soon as both answers are in";
  ASSERT_TRUE(caller.ReadUntil("Test Caller", 5s));
  const std::string greeting = caller.data().substr(caller.data().find("ECHO"));
  EXPECT_EQ(greeting.find(kUtf8Square) != std::string::npos, c.utf8_expected) << testing::PrintToString(greeting);
  EXPECT_EQ(greeting.find('\xFE') != std::string::npos, !c.utf8_expected) << testing::PrintToString(greeting);
  EXPECT_EQ(caller.screen().CellAt(17, 1).ch, 0xFE) << "the greeting's square, drawn as the terminal reads it";
  door.Type("Q");
  ASSERT_TRUE(caller.ReadUntil("BYE", 10s));
  EXPECT_EQ(door.WaitExit(), 0);
  ExpectNothingBetweenBannerAndNode(door);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CallerTerminal,
                         testing::Values(TerminalCase{"utf8", StreamCharset::kUtf8, true},
                                         TerminalCase{"cp437", StreamCharset::kCp437, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CallerTerminalSilent, GetsCp437AfterAtMostASecond) {
  for (const Link link : {Link::kSocket, Link::kStdio}) {
    SCOPED_TRACE(link == Link::kSocket ? "socket" : "stdio");
    EchoDoor door(link);
    Caller caller(door, StreamCharset::kCp437);
    ASSERT_TRUE(caller.ReadUntil(kGreeting, 10s)) << testing::PrintToString(caller.data());
    const auto waited = Clock::now() - caller.question_at();
    EXPECT_GE(waited, 950ms) << "the door gives the terminal a second";
    EXPECT_LT(waited, 3s) << "and no more (3 s: a loaded machine)";
    ASSERT_TRUE(caller.ReadUntil("Test Caller", 5s));
    EXPECT_EQ(caller.data().find(kUtf8Square), std::string::npos);
    door.Type("Q");
    ASSERT_TRUE(caller.ReadUntil("BYE", 10s));
    EXPECT_EQ(door.WaitExit(), 0);
    if (link == Link::kSocket) ExpectNothingBetweenBannerAndNode(door);
  }
}

TEST(CallerTerminalOnStdio, IsAskedThroughTheBoardAndGetsUtf8WhenItReadsIt) {
  EchoDoor door(Link::kStdio);
  Caller caller(door, StreamCharset::kUtf8);
  ASSERT_TRUE(caller.ReadUntil(std::string(kUtf8Square), 10s, [&](const std::string& replies) { door.Type(replies); }))
      << testing::PrintToString(caller.data());
  EXPECT_LT(Clock::now() - caller.question_at(), 900ms);
  door.Type("Q");
  ASSERT_TRUE(caller.ReadUntil("BYE", 10s));
  EXPECT_EQ(door.WaitExit(), 0);
}

// Keys typed while the door waits are kept, in order, around the answers;
// answers that come after the wait, or that are malformed, cut short, huge
// or endless, are dropped whole and never become keys.
struct AnswerCase {
  const char* name;
  std::string typed_in_wait;  // the caller's bytes while the door waits; {A} {B} are a UTF-8 terminal's answers
  std::string typed_after;    // once the greeting has come
  std::string echoes;         // what the door echoed
  bool utf8_expected;
};

class CallerAnswers : public testing::TestWithParam<AnswerCase> {};

TEST_P(CallerAnswers, KeysStayKeysAndAnswersNeverDo) {
  const AnswerCase& c = GetParam();
  for (const Link link : {Link::kSocket, Link::kStdio}) {
    SCOPED_TRACE(link == Link::kSocket ? "socket" : "stdio");
    EchoDoor door(link);
    Caller caller(door, StreamCharset::kCp437);
    bool typed = false;
    const auto type_in_wait = [&](const std::string& replies) {
      if (typed) return;
      typed = true;
      // The emulator's own answers name where its cursor really is.
      std::string first = replies.substr(0, replies.find('R') + 1);
      std::string second = "\x1b[" + first.substr(2, first.find(';') - 1) +
                           std::to_string(std::stoi(first.substr(first.find(';') + 1)) + 1) + "R";
      std::string bytes = c.typed_in_wait;
      for (const auto& [mark, answer] : {std::pair{"{A}"s, first}, std::pair{"{B}"s, second}}) {
        if (const std::size_t at = bytes.find(mark); at != std::string::npos) bytes.replace(at, mark.size(), answer);
      }
      door.Type(bytes);
    };
    ASSERT_TRUE(caller.ReadUntil(kGreeting, 10s, type_in_wait)) << testing::PrintToString(caller.data());
    ASSERT_TRUE(caller.ReadUntil("Test Caller", 5s));
    const std::string greeting = caller.data().substr(caller.data().find("ECHO"));
    EXPECT_EQ(greeting.find(kUtf8Square) != std::string::npos, c.utf8_expected) << testing::PrintToString(greeting);
    // Past the key decoder's wait for the rest of a sequence cut short.
    std::this_thread::sleep_for(600ms);
    door.Type(c.typed_after + "!");
    ASSERT_TRUE(caller.ReadUntil("<33>", 10s)) << testing::PrintToString(caller.data());
    EXPECT_EQ(Echoes(caller.screen()), c.echoes + "<33>");
    door.Type("Q");
    ASSERT_TRUE(caller.ReadUntil("BYE", 10s));
    EXPECT_EQ(door.WaitExit(), 0);
    for (const std::string& row : door.Console()) {
      EXPECT_EQ(row.find_first_of("\x87\xC3\xA7"), std::string::npos)
          << "the sysop is never shown the question: " << row;
    }
  }
}

const std::string kHuge = "\x1b[" + std::string(300, '7') + ";1R";

INSTANTIATE_TEST_SUITE_P(
    Cases, CallerAnswers,
    testing::Values(AnswerCase{"keys_around_the_answers", "x{A}\x1b[Dy{B}z", "", "<120><75x><121><122>", true},
                    AnswerCase{"answers_after_the_wait", "",
                               "\x1b[5;1R\x1b[5;2R"
                               "a",
                               "<97>", false},
                    AnswerCase{"malformed_and_huge_answers", "\x1b[0;1R\x1b[;R\x1b[1R\x1b[99999;1R" + kHuge + "k", "",
                               "<107>", false},
                    AnswerCase{"an_answer_cut_short", "{A}\x1b[12;", "", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// However the caller's bytes come while the door waits, a UTF-8 terminal's
// answers are seen and the keys around them kept: a key typed a moment
// before the answers, answers cut into single bytes, an answer cut by a
// pause of seconds on the way.
struct TimingCase {
  const char* name;
  // The caller's side once its terminal has the question: `replies` are its
  // two answers.
  std::function<void(EchoDoor&, const std::string& replies)> type;
  std::string echoes;
};

class CallerAnswerTiming : public testing::TestWithParam<TimingCase> {};

TEST_P(CallerAnswerTiming, TheAnswersAreSeenAndTheKeysKept) {
  const TimingCase& c = GetParam();
  for (const Link link : {Link::kSocket, Link::kStdio}) {
    SCOPED_TRACE(link == Link::kSocket ? "socket" : "stdio");
    EchoDoor door(link);
    Caller caller(door, StreamCharset::kUtf8);
    bool typed = false;
    const auto type = [&](const std::string& replies) {
      if (typed) return;
      typed = true;
      ASSERT_EQ(std::count(replies.begin(), replies.end(), 'R'), 2) << testing::PrintToString(replies);
      c.type(door, replies);
    };
    ASSERT_TRUE(caller.ReadUntil(std::string(kUtf8Square), 15s, type)) << testing::PrintToString(caller.data());
    ASSERT_TRUE(caller.ReadUntil("Test Caller", 5s));
    std::this_thread::sleep_for(600ms);
    door.Type("!");
    ASSERT_TRUE(caller.ReadUntil("<33>", 10s)) << testing::PrintToString(caller.data());
    EXPECT_EQ(Echoes(caller.screen()), c.echoes + "<33>");
    door.Type("Q");
    ASSERT_TRUE(caller.ReadUntil("BYE", 10s));
    EXPECT_EQ(door.WaitExit(), 0);
  }
}

TimingCase KeyBeforeTheAnswers(const char* name, std::chrono::milliseconds before) {
  return {name,
          [before](EchoDoor& door, const std::string& replies) {
            door.Type("k");
            std::this_thread::sleep_for(before);
            door.Type(replies);
          },
          "<107>"};
}

INSTANTIATE_TEST_SUITE_P(Cases, CallerAnswerTiming,
                         testing::Values(KeyBeforeTheAnswers("key_20ms_before", 20ms),
                                         KeyBeforeTheAnswers("key_100ms_before", 100ms),
                                         KeyBeforeTheAnswers("key_300ms_before", 300ms),
                                         TimingCase{"answers_a_byte_at_a_time",
                                                    [](EchoDoor& door, const std::string& replies) {
                                                      for (const char byte : replies) {
                                                        door.Type(std::string(1, byte));
                                                        std::this_thread::sleep_for(5ms);
                                                      }
                                                    },
                                                    ""},
                                         TimingCase{"an_answer_cut_by_a_pause_of_two_seconds",
                                                    [](EchoDoor& door, const std::string& replies) {
                                                      const std::size_t cut = replies.find(';') + 1;
                                                      door.Type("a" + replies.substr(0, cut));
                                                      std::this_thread::sleep_for(2s);
                                                      door.Type(replies.substr(cut) + "b");
                                                    },
                                                    "<97><98>"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An answer that comes in two pieces long after the question (here while
// the door reads keys, 0.7 s between the pieces) is no keys: 8 and 6 would
// be moves in a game.
TEST(CallerTerminalLateAnswer, InTwoPiecesIsNoKeys) {
  for (const Link link : {Link::kSocket, Link::kStdio}) {
    SCOPED_TRACE(link == Link::kSocket ? "socket" : "stdio");
    EchoDoor door(link);
    Caller caller(door, StreamCharset::kCp437);
    ASSERT_TRUE(caller.ReadUntil("Test Caller", 15s)) << testing::PrintToString(caller.data());
    door.Type("\x1b[24;");
    std::this_thread::sleep_for(700ms);
    door.Type("86R");
    door.Type("!");
    ASSERT_TRUE(caller.ReadUntil("<33>", 10s)) << testing::PrintToString(caller.data());
    EXPECT_EQ(Echoes(caller.screen()), "<33>");
    door.Type("Q");
    ASSERT_TRUE(caller.ReadUntil("BYE", 10s));
    EXPECT_EQ(door.WaitExit(), 0);
  }
}

TEST(CallerTerminalHangUp, DuringTheWaitEndsTheDoorAsAnyHangUp) {
  for (const Link link : {Link::kSocket, Link::kStdio}) {
    SCOPED_TRACE(link == Link::kSocket ? "socket" : "stdio");
    EchoDoor door(link);
    Caller caller(door, StreamCharset::kCp437);
    caller.ReadUntil(std::string(kQuestion), 10s);
    ASSERT_NE(caller.question_at(), Clock::time_point{});
    door.HangUp();
    const auto hung_up = Clock::now();
    EXPECT_EQ(door.WaitExit(), 0);
    // The carrier-lost goodbye is shown for 2.5 s.
    EXPECT_LT(Clock::now() - hung_up, 6s);
    std::string console;
    for (const std::string& row : door.Console()) console += row + "\n";
    EXPECT_NE(console.find("Caller Dropped Carrier"), std::string::npos) << console;
    EXPECT_EQ(console.find(kGreeting), std::string::npos) << "the door went no further";
  }
}

// Told by -U or -C, the door asks nothing; the last of the two wins.
TEST(CallerTerminalTold, AsksNothingAndTheLastOptionWins) {
  struct Told {
    std::vector<std::string> args;
    bool utf8;
    const char* note;
  };
  for (const Told& t : {Told{{"-U"}, true, "UTF-8 (-U)"}, Told{{"-C"}, false, "CP437 (-C)"},
                        Told{{"-C", "-U"}, true, "UTF-8 (-U)"}, Told{{"-U", "-c"}, false, "CP437 (-C)"}}) {
    SCOPED_TRACE(t.note);
    EchoDoor door(Link::kSocket, t.args);
    Caller caller(door, t.utf8 ? StreamCharset::kUtf8 : StreamCharset::kCp437);
    ASSERT_TRUE(caller.ReadUntil(kGreeting, 10s));
    ASSERT_TRUE(caller.ReadUntil("Test Caller", 5s));
    EXPECT_EQ(caller.data().find("\x1b[6n"), std::string::npos) << "no question";
    EXPECT_EQ(caller.data().find(kUtf8Square) != std::string::npos, t.utf8);
    door.Type("Q");
    ASSERT_TRUE(caller.ReadUntil("BYE", 10s));
    EXPECT_EQ(door.WaitExit(), 0);
  }
}

}  // namespace
}  // namespace kavro::test
