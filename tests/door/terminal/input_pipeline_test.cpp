// The input pipeline: bytes and the times they arrive in; keys and the
// answers of the caller's terminal out. Time is passed in, so every wait is
// instant here.

#include "door/terminal/input_pipeline.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace kavro::terminal {

void PrintTo(const CursorPosition& at, std::ostream* os) { *os << at.row << ";" << at.column; }

namespace {

using namespace std::string_literals;
using Keys = std::vector<int>;

constexpr Millis kEscWait = InputPipeline::kCallerEscapeWaitMs;
constexpr Millis kRestWait = InputPipeline::kCallerSequenceWaitMs;
constexpr Millis kDoorWaits = 1000;  // for the answers, as the door does when none is on its way

Keys Drain(InputPipeline& in) {
  Keys keys;
  while (in.HasKey()) keys.push_back(in.PopKey());
  return keys;
}

struct Piece {
  Millis at;
  std::string bytes;  // empty: only the time passes (the door looks again)
};

struct WaitCase {
  const char* name;
  KeySet set;
  std::vector<Piece> pieces;
  Keys keys;
};

// A sequence left unfinished is cut once its wait, counted from its last
// byte, is over; the bytes that come after it are read afresh.
// clang-format off
const WaitCase kWaits[] = {
    {"sysop: lone ESC is key 27 after 30 ms, not before", KeySet::kSysopConsole,
     {{0, "\x1b"}, {29, ""}, {30, "x"}}, {27, 'x'}},
    {"sysop: ESC [ cut is its bytes", KeySet::kSysopConsole, {{0, "\x1b["}, {100, "A"}}, {27, '[', 'A'}},
    {"sysop: the wait counts from the last byte", KeySet::kSysopConsole, {{0, "\x1b"}, {20, "["}, {45, "B"}}, {0, 80}},
    {"caller: lone ESC waits half a second", KeySet::kCaller, {{0, "\x1b"}, {kEscWait - 1, "[A"}}, {0, 72}},
    {"caller: lone ESC is 27 then", KeySet::kCaller, {{0, "\x1b"}, {kEscWait, "[A"}}, {27, '[', 'A'}},
    {"caller: ESC O alone is its keys", KeySet::kCaller, {{0, "\x1bO"}, {kEscWait, "q"}}, {27, 'O', 'q'}},
    {"caller: ESC [ alone is dropped after half a second", KeySet::kCaller, {{0, "\x1b["}, {700, "z"}}, {'z'}},
    // A terminal's answer split by the network, long after any question.
    {"caller: the rest of a control sequence is waited for", KeySet::kCaller,
     {{0, "\x1b[24;"}, {700, "86R"}, {701, "x"}}, {'x'}},
    {"caller: ... a few seconds", KeySet::kCaller, {{0, "\x1b[24;"}, {kRestWait - 1, "86R!"}}, {'!'}},
    {"caller: ... and no more", KeySet::kCaller, {{0, "\x1b[24;"}, {kRestWait, "86R"}}, {'8', '6', 'R'}},
};
// clang-format on

TEST(InputPipeline, CutsAnUnfinishedSequenceOnceItsWaitIsOver) {
  for (const WaitCase& c : kWaits) {
    InputPipeline in(c.set);
    Keys keys;
    for (const Piece& p : c.pieces) {
      in.Feed(p.bytes, p.at);
      in.Expire(p.at);
      for (const int k : Drain(in)) keys.push_back(k);
    }
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

TEST(InputPipeline, NamesTheDeadlineOfWhatIsPending) {
  InputPipeline sysop(KeySet::kSysopConsole);
  sysop.Feed("\x1b", 1000);
  EXPECT_EQ(sysop.Deadline(), 1000 + InputPipeline::kEscapeWaitMs);
  InputPipeline caller(KeySet::kCaller);
  EXPECT_EQ(caller.Deadline(), std::nullopt);
  caller.Feed("\x1b[", 1000);
  EXPECT_EQ(caller.Deadline(), 1000 + kEscWait);
  caller.Feed("1", 1200);
  EXPECT_EQ(caller.Deadline(), 1200 + kRestWait);
  caller.Flush();
  EXPECT_EQ(caller.Deadline(), std::nullopt);
  EXPECT_FALSE(caller.HasKey()) << "a caller's control sequence cut short is no keys";
}

struct AnswerCase {
  const char* name;
  std::vector<Piece> pieces;  // the question is asked at 0
  Keys keys;
  std::vector<CursorPosition> reports;
  Millis door_stops = kDoorWaits;  // waiting for the answers
};

const std::string kHugeAnswer = "\x1b[" + std::string(300, '7') + ";1R";

// The answers of the caller's terminal, however they come, are answers and
// never keys; the keys around them are kept in order.
// clang-format off
const AnswerCase kAnswers[] = {
    {"two answers", {{5, "\x1b[3;7R\x1b[3;8R"}}, {}, {{3, 7}, {3, 8}}},
    {"keys before, between and after", {{5, "a\x1b[3;7Rb\x1b[D\x1b[3;8Rc"}}, {'a', 'b', 0, 75, 'c'}, {{3, 7}, {3, 8}}},
    {"cut anywhere between reads", {{1, "\x1b"}, {2, "["}, {3, "12"}, {4, ";"}, {5, "40"}, {6, "R"}, {7, "\x1b[12;41R"}},
     {}, {{12, 40}, {12, 41}}},
    {"begun while the door waits, split by a pause of seconds", {{100, "x\x1b"}, {2500, "[3;7R\x1b[3;"}, {6000, "8R"}},
     {'x'}, {{3, 7}, {3, 8}}, 7000},
    {"a sequence begun while the door waits is waited for seconds", {{100, "\x1b"}, {99 + kRestWait, "[A"}},
     {0, 72}, {}},
    {"... and no more: a lone ESC is still Escape", {{100, "\x1b"}, {100 + kRestWait, "[A"}}, {27, '[', 'A'}, {}},
    {"once the door has stopped waiting, half a second", {{kDoorWaits, "\x1b"}, {kDoorWaits + kEscWait, "[A"}},
     {27, '[', 'A'}, {}},
    {"malformed, huge and numbers too big: dropped whole",
     {{5, "\x1b[0;1R\x1b[;R\x1b[1R\x1b[1;R\x1b[99999;1R\x1b[1;2;3R" + kHugeAnswer + "k"}}, {'k'}, {}},
    {"a third answer is none the door asked for", {{5, "\x1b[3;7R\x1b[3;8R\x1b[4;1R"}}, {}, {{3, 7}, {3, 8}}},
    {"answers begun after the door stopped waiting: dropped", {{kDoorWaits, "\x1b[5;1R\x1b[5;2Rq"}}, {'q'}, {}},
    {"cut off by an ESC: the rest is read afresh", {{5, "\x1b[5\x1b[6;7R"}}, {}, {{6, 7}}},
    {"a control inside is a key, the answer goes on", {{5, "\x1b[3\r;7R"}}, {13}, {{3, 7}}},
};
// clang-format on

TEST(InputPipeline, TheTerminalsAnswersAreNeverKeys) {
  for (const AnswerCase& c : kAnswers) {
    InputPipeline in(KeySet::kCaller);
    in.ExpectCursorReports(2);
    Keys keys;
    for (const Piece& p : c.pieces) {
      if (p.at >= c.door_stops) in.StopExpectingCursorReports();
      in.Feed(p.bytes, p.at);
      for (const int k : Drain(in)) keys.push_back(k);
    }
    in.Flush();
    for (const int k : Drain(in)) keys.push_back(k);
    EXPECT_EQ(keys, c.keys) << c.name;
    EXPECT_EQ(in.CursorReports(), c.reports) << c.name;
  }
}

TEST(InputPipeline, NoQuestionNoAnswersAndTheSysopsF3IsAKey) {
  InputPipeline caller(KeySet::kCaller);
  caller.Feed("\x1b[3;7Ra", 0);
  EXPECT_EQ(Drain(caller), (Keys{'a'}));
  EXPECT_TRUE(caller.CursorReports().empty());

  InputPipeline sysop(KeySet::kSysopConsole);
  sysop.ExpectCursorReports(2);
  sysop.Feed("\x1b[1;2R", 0);
  EXPECT_EQ(Drain(sysop), (Keys{0, 61}));
  EXPECT_TRUE(sysop.CursorReports().empty());
}

// Whatever a caller sends, the pipeline holds a bounded number of keys
// (readers take in no more than Room()) and nothing of a sequence past 16
// bytes.
TEST(InputPipeline, HoldsABoundedAmountWhateverComes) {
  InputPipeline in(KeySet::kCaller);
  EXPECT_GT(in.Room(), 1000u);
  std::size_t fed = 0;
  while (const std::size_t room = in.Room()) {
    in.Feed(std::string(room, 'x'), 0);
    fed += room;
  }
  EXPECT_LE(fed, InputPipeline::kKeysHeld);
  EXPECT_GT(fed, InputPipeline::kKeysHeld - 32);
  EXPECT_EQ(in.PopKey(), 'x');
  EXPECT_EQ(in.Room(), 1u) << "a key taken makes room for one byte";
  in.Clear();

  const std::size_t empty = in.Room();
  in.Feed("\x1b[", 0);
  for (int i = 0; i < 1000; ++i) in.Feed(std::string(1000, '7'), 1);
  EXPECT_EQ(in.Room(), empty) << "an endless sequence gives no keys and takes no room";
  in.Feed("R!", 2);
  EXPECT_EQ(Drain(in), (Keys{'!'}));
}

TEST(InputPipeline, Utf8KeysAndKeysTypedBeforeItWasKnown) {
  InputPipeline in(KeySet::kCaller);
  in.Feed("a\xC3", 0);  // e-acute's first byte, before the door knows
  in.UseUtf8();
  in.Feed("\xA9\xE2\x96\x88\x1b[A\xE2\x82\xAC\r\n", 1);
  EXPECT_EQ(Drain(in), (Keys{'a', 0x82, 0xDB, 0, 72, 13}))
      << "e-acute, the full block, up; the euro sign has no CP437 byte";
}

TEST(InputPipeline, ClearForgetsKeysAndWhatIsPending) {
  InputPipeline in(KeySet::kCaller);
  in.Feed("ab\x1b[D\x1b[1", 0);
  ASSERT_EQ(in.PopKey(), 'a');
  in.Clear();
  EXPECT_FALSE(in.HasKey());
  EXPECT_EQ(in.Deadline(), std::nullopt);
  in.Feed("A", 1);
  EXPECT_EQ(Drain(in), (Keys{'A'}));
}

TEST(InputPipeline, PeekAndPopGiveAnExtendedKeyAsThePcDoes) {
  InputPipeline in(KeySet::kCaller);
  in.Feed("\x1b[Cq", 0);
  EXPECT_EQ(in.PeekKey(), 0);
  EXPECT_EQ(in.PopKey(), 0);
  EXPECT_EQ(in.PeekKey(), 77);
  EXPECT_EQ(in.PopKey(), 77);
  EXPECT_EQ(in.PopDecoded(), (Key{'q', false}));
  EXPECT_EQ(in.PopKey(), 0) << "nothing left";
}

}  // namespace
}  // namespace kavro::terminal
