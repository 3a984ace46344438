// The key decoder: terminal key sequences, as the escape tokenizer reads
// them, in; PC console keys out. The waits before a sequence is cut are the
// input pipeline's (input_pipeline_test.cpp); here a cut comes at the end.

#include "door/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "door/terminal/escape_tokenizer.h"

namespace kavro::test {
namespace {

using namespace std::string_literals;
using kavro::terminal::EscapeToken;
using kavro::terminal::EscapeTokenizer;
using kavro::terminal::Key;
using kavro::terminal::KeyDecoder;
using kavro::terminal::KeySet;
using Keys = std::vector<int>;

// The keys of the bytes, fed whole or a byte at a time, with whatever is
// left unfinished cut at the end; as the PC gives them (extended: 0, scan).
Keys Decode(KeySet set, const std::string& bytes, bool by_byte = false) {
  EscapeTokenizer tokenizer(terminal::kLongestKeySequence);
  KeyDecoder decoder(set);
  std::deque<Key> keys;
  const auto decode = [&](const EscapeToken& token) { decoder.Decode(token, keys); };
  if (by_byte) {
    for (const char c : bytes) tokenizer.Feed(static_cast<std::uint8_t>(c), decode);
  } else {
    tokenizer.Feed(bytes, decode);
  }
  tokenizer.Cut(decode);
  Keys out;
  for (const Key& k : keys) {
    if (k.extended) out.push_back(0);
    out.push_back(k.code);
  }
  return out;
}

struct DecodeCase {
  std::string bytes;
  Keys keys;
};

// clang-format off
const std::vector<DecodeCase> kSysopCases = {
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
    {"\x1b[1;2R", {0, 61}},  // Shift-F3: on the sysop's console no terminal's answer
    {"\x1b[[A", {0, 59}}, {"\x1b[[B", {0, 60}}, {"\x1b[[C", {0, 61}}, {"\x1b[[D", {0, 62}}, {"\x1b[[E", {0, 63}},
    // Plain keys, control bytes included.
    {"aZ9", {'a', 'Z', '9'}}, {"\x03\r\xe1", {3, 13, 0xE1}},
    {"\x7f", {8}},  // DEL, Backspace on Linux terminals, is the PC's Backspace
    {"\0"s, {0, 3}},  // Ctrl-@
    // Keys mixed with sequences.
    {"a\x1b[Ab\x1bOBc", {'a', 0, 72, 'b', 0, 80, 'c'}},
    // Sequences of no known key vanish whole, with a private leader or an
    // intermediate byte too.
    {"x\x1b[Zy", {'x', 'y'}}, {"\x1b[200~q", {'q'}}, {"\x1b[9~\x1bOx", {}}, {"\x1b[?1A\x1b[1 A", {}},
    {"\x1b[" + std::string(40, '1') + "A!", {'!'}},  // longer than any key's
    // The length limit, 16 bytes with the final one: at it a key, one past it none.
    {"\x1b[1;" + std::string(11, '0') + "A", {0, 72}}, {"\x1b[1;" + std::string(12, '0') + "A!", {'!'}},
    // Cut short: the bytes so far are keys, unless they are as long as a key can be.
    {"\x1bx", {27, 'x'}}, {"\x1b\x1b[A", {27, 0, 72}}, {"\x1b[\x1b[B", {27, '[', 0, 80}},
    {"\x1bO\r", {27, 'O', 13}}, {"ab\x1b[", {'a', 'b', 27, '['}},
    {"\x1b[" + std::string(13, '1'), {27, '[', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1'}},
    {"\x1b[" + std::string(14, '1'), {}},
};

// The caller's keys: arrows in every form, every other control sequence
// dropped whole, finished or not; line ends one Enter.
const std::vector<DecodeCase> kCallerCases = {
    {"\x1b[A\x1bOB\x1b[1;5C\x1b[1;2D", {0, 72, 0, 80, 0, 77, 0, 75}},
    {"\x1bOP\x1b[11~\x1b[H\x1b[2~\x1b[[A\x1b[1;2Rq", {'q'}},
    {"\x1bx", {27, 'x'}}, {"\x1b\x1b[A", {27, 0, 72}}, {"\x1bO", {27, 'O'}},
    {"\x1b[12;", {}}, {"\x1b[", {}}, {"\x1b[\r", {13}},  // a control inside is still a key
    {"\x1b[1\x18z", {24, 'z'}},  // CAN ends the sequence and is a key
    {"\r\nz\r\0y\n\n\r"s, {13, 'z', 13, 'y', 13, 13, 13}},
    {"\r\x1b[A\n", {13, 0, 72, 13}},  // a key between: two line ends
    {"\0\x7f\xfe"s, {0, 127, 0xFE}},
};
// clang-format on

TEST(KeyDecoder, DecodesEachCaseWholeAndByteByByte) {
  for (const auto& [set, cases] :
       {std::pair{KeySet::kSysopConsole, &kSysopCases}, std::pair{KeySet::kCaller, &kCallerCases}}) {
    for (const DecodeCase& c : *cases) {
      const char* who = set == KeySet::kCaller ? "caller " : "sysop ";
      EXPECT_EQ(Decode(set, c.bytes), c.keys) << who << testing::PrintToString(c.bytes);
      EXPECT_EQ(Decode(set, c.bytes, true), c.keys) << who << "byte by byte " << testing::PrintToString(c.bytes);
    }
  }
}

}  // namespace
}  // namespace kavro::test
