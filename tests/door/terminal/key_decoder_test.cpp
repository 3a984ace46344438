// The key decoder: terminal key sequences in, PC console keys out.

#include "door/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavro::test {
namespace {

using kavro::terminal::KeyDecoder;
using Keys = std::vector<int>;

Keys Drain(KeyDecoder& decoder) {
  Keys keys;
  while (decoder.HasKey()) keys.push_back(decoder.PopKey());
  return keys;
}

struct DecodeCase {
  std::string bytes;
  Keys keys;
};

// Complete input: every key is out without waiting.
// clang-format off
const std::vector<DecodeCase> kCases = {
    {"\x1b[A", {0, 72}}, {"\x1b[B", {0, 80}}, {"\x1b[C", {0, 77}}, {"\x1b[D", {0, 75}},
    {"\x1bOA", {0, 72}}, {"\x1bOB", {0, 80}}, {"\x1bOC", {0, 77}}, {"\x1bOD", {0, 75}},
    {"\x1b[1;5D", {0, 75}},  // with a modifier
    {"\x1b[H", {0, 71}}, {"\x1b[F", {0, 79}}, {"\x1bOH", {0, 71}}, {"\x1bOF", {0, 79}},
    {"\x1b[1~", {0, 71}}, {"\x1b[4~", {0, 79}}, {"\x1b[7~", {0, 71}}, {"\x1b[8~", {0, 79}},
    {"\x1b[2~", {0, 82}}, {"\x1b[3~", {0, 83}}, {"\x1b[5~", {0, 73}}, {"\x1b[6~", {0, 81}},
    {"\x1bOP", {0, 59}}, {"\x1bOQ", {0, 60}}, {"\x1bOR", {0, 61}}, {"\x1bOS", {0, 62}},
    {"\x1b[11~", {0, 59}}, {"\x1b[12~", {0, 60}}, {"\x1b[13~", {0, 61}}, {"\x1b[14~", {0, 62}},
    {"\x1b[15~", {0, 63}}, {"\x1b[17~", {0, 64}}, {"\x1b[18~", {0, 65}}, {"\x1b[19~", {0, 66}},
    {"\x1b[20~", {0, 67}}, {"\x1b[21~", {0, 68}}, {"\x1b[15;2~", {0, 63}},
    {"\x1b[[A", {0, 59}}, {"\x1b[[B", {0, 60}}, {"\x1b[[C", {0, 61}}, {"\x1b[[D", {0, 62}}, {"\x1b[[E", {0, 63}},
    // Plain keys, control bytes included.
    {"aZ9", {'a', 'Z', '9'}}, {"\x03\r\xe1", {3, 13, 0xE1}},
    {"\x7f", {8}},  // DEL, Backspace on Linux terminals, is the PC's Backspace
    {std::string("\0", 1), {0, 3}},  // Ctrl-@
    // Keys mixed with sequences.
    {"a\x1b[Ab\x1bOBc", {'a', 0, 72, 'b', 0, 80, 'c'}},
    // Sequences of no known key vanish whole.
    {"x\x1b[Zy", {'x', 'y'}}, {"\x1b[200~q", {'q'}}, {"\x1b[9~\x1bOx", {}},
    {"\x1b[" + std::string(40, '1') + "A!", {'!'}},  // longer than any key's
    // The length limit, 16 bytes with the final one: at it a key, one past it none.
    {"\x1b[1;" + std::string(11, '0') + "A", {0, 72}}, {"\x1b[1;" + std::string(12, '0') + "A!", {'!'}},
    // Broken off by a byte that cannot belong: the bytes so far are keys.
    {"\x1bx", {27, 'x'}}, {"\x1b\x1b[A", {27, 0, 72}}, {"\x1b[\x1b[B", {27, '[', 0, 80}},
    {"\x1bO\r", {27, 'O', 13}},
};
// clang-format on

TEST(KeyDecoder, DecodesEachCaseAtOnceAndByteByByte) {
  for (const DecodeCase& c : kCases) {
    KeyDecoder whole;
    whole.Feed(c.bytes, 0);
    EXPECT_EQ(Drain(whole), c.keys) << "input " << ::testing::PrintToString(c.bytes);
    EXPECT_FALSE(whole.Deadline().has_value()) << ::testing::PrintToString(c.bytes);

    KeyDecoder split;
    Keys keys;
    for (const char byte : c.bytes) {
      split.Feed(std::string(1, byte), 5);
      for (int k : Drain(split)) keys.push_back(k);
    }
    EXPECT_EQ(keys, c.keys) << "byte by byte " << ::testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoder, LoneEscapeIsKey27OnceTheWaitIsOver) {
  KeyDecoder decoder;
  decoder.Feed("\x1b", 1000);
  EXPECT_FALSE(decoder.HasKey());
  ASSERT_TRUE(decoder.Deadline().has_value());
  EXPECT_EQ(*decoder.Deadline(), 1000 + KeyDecoder::kEscapeWaitMs);
  decoder.Expire(1000 + KeyDecoder::kEscapeWaitMs - 1);
  EXPECT_FALSE(decoder.HasKey());
  decoder.Expire(1000 + KeyDecoder::kEscapeWaitMs);
  EXPECT_EQ(Drain(decoder), (Keys{27}));
  EXPECT_FALSE(decoder.Deadline().has_value());
}

TEST(KeyDecoder, TheWaitCountsFromTheLastByte) {
  KeyDecoder decoder;
  decoder.Feed("\x1b", 0);
  decoder.Feed("[", 20);
  decoder.Expire(35);
  EXPECT_FALSE(decoder.HasKey());
  decoder.Feed("B", 45);  // still within the wait of "["
  EXPECT_EQ(Drain(decoder), (Keys{0, 80}));
}

TEST(KeyDecoder, ALateRestOfASequenceComesAsPlainKeys) {
  KeyDecoder decoder;
  decoder.Feed("\x1b[", 0);
  decoder.Feed("A", 100);  // the terminal did not send ESC [ A; the user typed
  EXPECT_EQ(Drain(decoder), (Keys{27, '[', 'A'}));
}

// An unfinished sequence broken off short of the limit is what was typed;
// at the limit it is junk and gives nothing.
TEST(KeyDecoder, AnUnfinishedSequenceIsKeysOnlyBelowTheLengthLimit) {
  for (const std::size_t length : {15u, 16u}) {
    const std::string bytes = "\x1b[" + std::string(length - 2, '1');
    KeyDecoder decoder;
    decoder.Feed(bytes, 0);
    decoder.Flush();
    Keys expected;
    if (length < 16) {
      for (const char c : bytes) expected.push_back(static_cast<unsigned char>(c));
    }
    EXPECT_EQ(Drain(decoder), expected) << length << " bytes";
  }
}

TEST(KeyDecoder, FlushDeliversWhatIsPending) {
  KeyDecoder decoder;
  decoder.Feed("q\x1bO", 0);
  EXPECT_EQ(Drain(decoder), (Keys{'q'}));
  decoder.Flush();
  EXPECT_EQ(Drain(decoder), (Keys{27, 'O'}));
  decoder.Flush();
  EXPECT_FALSE(decoder.HasKey());
}

TEST(KeyDecoder, PopWithNothingPendingGivesZero) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.PopKey(), 0);
}

}  // namespace
}  // namespace kavro::test

namespace kavro::test {
namespace {

using kavro::terminal::Key;
using kavro::terminal::KeySet;

std::vector<Key> DrainKeys(KeyDecoder& decoder) {
  std::vector<Key> keys;
  while (auto key = decoder.PopDecoded()) keys.push_back(*key);
  return keys;
}

// What only the caller's key set does; the keys themselves are in the input
// tests, through both of the caller's paths.
TEST(CallerKeyDecoder, WaitsHalfASecondAndDropsAnUnfinishedControlSequence) {
  KeyDecoder lone(KeySet::kCaller);
  lone.Feed("\x1b", 1000);
  lone.Expire(1000 + KeyDecoder::kCallerEscapeWaitMs - 1);
  EXPECT_FALSE(lone.HasKey());
  lone.Expire(1000 + KeyDecoder::kCallerEscapeWaitMs);
  EXPECT_EQ(DrainKeys(lone), (std::vector<Key>{{27, false}}));

  KeyDecoder unfinished(KeySet::kCaller);
  unfinished.Feed("\x1b[1;", 0);
  unfinished.Expire(KeyDecoder::kCallerEscapeWaitMs);
  EXPECT_FALSE(unfinished.HasKey());
  EXPECT_FALSE(unfinished.Deadline().has_value());

  KeyDecoder broken(KeySet::kCaller);
  broken.Feed("\x1b[\r", 0);
  EXPECT_EQ(DrainKeys(broken), (std::vector<Key>{{13, false}})) << "the breaking byte is still a key";
}

TEST(CallerKeyDecoder, ClearForgetsPendingAndWaitingKeys) {
  KeyDecoder decoder(KeySet::kCaller);
  decoder.Feed("ab\x1b[", 0);
  decoder.Clear();
  EXPECT_FALSE(decoder.HasKey());
  EXPECT_FALSE(decoder.Deadline().has_value());
  decoder.Feed("A", 1);
  EXPECT_EQ(DrainKeys(decoder), (std::vector<Key>{{'A', false}}));
}

}  // namespace
}  // namespace kavro::test
