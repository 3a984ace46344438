// The escape tokenizer: bytes in, tokens out, whole or byte by byte.

#include "door/terminal/escape_tokenizer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kavro::terminal {
namespace {

using namespace std::string_literals;
using Kind = EscapeTokenKind;

// Owns a copy of a token's bytes, so that tokens gathered during Feed can be compared after it has
// returned.
struct Tok {
  Kind kind;
  std::string bytes;
  bool operator==(const Tok&) const = default;
};

void PrintTo(const Tok& t, std::ostream* os) {
  // Indexed by the kind's numeric value: the names must stand in the order of EscapeTokenKind, and
  // a kind added there needs its name here, or a failing test reads past the array.
  static const char* const kNames[] = {"text", "control", "sequence", "cut", "overlong"};
  *os << kNames[static_cast<int>(t.kind)] << " " << testing::PrintToString(t.bytes);
}

Tok Text(std::string b) { return {Kind::kText, std::move(b)}; }
Tok Control(std::string b) { return {Kind::kControl, std::move(b)}; }
Tok Seq(std::string b) { return {Kind::kSequence, std::move(b)}; }
Tok Cut(std::string b) { return {Kind::kCut, std::move(b)}; }
Tok Over(std::string b) { return {Kind::kOverlong, std::move(b)}; }

// Counts the whole sequence, ESC and final byte included. The 13 digits in Cases() are worked out
// from it, so the two change together.
constexpr std::size_t kLongest = 16;

struct Case {
  const char* name;
  // A std::string, since one case holds a NUL: its s suffix keeps the length. Literals are split
  // where the next character is a hex digit, which \x would otherwise swallow, as in "\x1b" "7".
  std::string in;
  std::vector<Tok> out;  // after a final Cut
};

// The cases past the bound follow from 16: ESC [, 13 digits and "12" make 17 bytes, which come out
// as one overlong token; from then on each byte is a token of its own. Once bytes have been handed
// on this way, a cut has nothing left to report.
std::vector<Case> Cases() {
  const std::string body(13, '1');  // ESC [, these and a final byte: 16, the bound
  // clang-format off
  return {
      {"text around a control sequence", "a\x1b[1;5Ab", {Text("a"), Seq("\x1b[1;5A"), Text("b")}},
      {"private leader and intermediate", "\x1b[?25l\x1b[2 q", {Seq("\x1b[?25l"), Seq("\x1b[2 q")}},
      {"SS3", "\x1bOA", {Seq("\x1bOA")}},
      {"ESC and a final byte", "\x1b" "7\x1bx", {Seq("\x1b" "7"), Seq("\x1bx")}},
      {"ESC, intermediates, final", "\x1b(B", {Seq("\x1b(B")}},
      {"the Linux console's function key", "\x1b[[A", {Seq("\x1b[[A")}},
      {"ESC and a control: the ESC stood alone", "\x1b\r", {Cut("\x1b"), Text("\r")}},
      {"ESC O and a control", "\x1bO\r", {Cut("\x1bO"), Text("\r")}},
      {"ESC ESC", "\x1b\x1b[B", {Cut("\x1b"), Seq("\x1b[B")}},
      {"ESC cuts a control sequence off", "\x1b[5\x1b[6;7R", {Cut("\x1b[5"), Seq("\x1b[6;7R")}},
      {"CAN cancels", "\x1b[12\x18x", {Cut("\x1b[12"), Text("\x18"), Text("x")}},
      {"SUB cancels", "\x1b[\x1aR", {Cut("\x1b["), Text("\x1a"), Text("R")}},
      {"a control inside is acted on, the sequence goes on", "\x1b[1\r\n;2R",
       {Control("\r"), Control("\n"), Seq("\x1b[1;2R")}},
      {"NUL and DEL inside too", "\x1b[\0" "1\x7f" "A"s, {Control("\0"s), Control("\x7f"), Seq("\x1b[1A")}},
      {"a character from 0x80 cuts it off", "\x1b[1\xe9", {Cut("\x1b[1"), Text("\xe9")}},
      {"0x9B is a character, no CSI", "\x9b" "A", {Text("\x9b" "A")}},
      {"a parameter after an intermediate: malformed, followed to its end", "\x1b[1 2Az",
       {Seq("\x1b[1 2A"), Text("z")}},
      {"the Linux key cut short", "\x1b[[1", {Cut("\x1b[["), Text("1")}},
      {"left unfinished", "x\x1b[12;", {Text("x"), Cut("\x1b[12;")}},
      {"as long as the bound: held", "\x1b[" + body + "A", {Seq("\x1b[" + body + "A")}},
      {"one past the bound: handed on", "\x1b[" + body + "1A!", {Over("\x1b[" + body + "1A"), Text("!")}},
      {"past it: handed on as it comes", "\x1b[" + body + "123A",
       {Over("\x1b[" + body + "12"), Over("3"), Over("A")}},
      {"a long sequence cut: nothing more of it", "\x1b[" + body + "12\x1b" "7",
       {Over("\x1b[" + body + "12"), Seq("\x1b" "7")}},
      {"a long sequence left unfinished", "\x1b[" + body + "123", {Over("\x1b[" + body + "12"), Over("3")}},
  };
  // clang-format on
}

// Text between sequences comes in runs, as long as the pieces it was given
// allow: the table's text tokens are joined where they meet.
void Append(std::vector<Tok>& out, Tok t) {
  // Only text is joined: fed whole, "ab" may be one token, by single bytes two. The other kinds
  // stay apart, so the table also fixes how many tokens an overlong sequence makes, the same in
  // both ways of feeding.
  if (t.kind == Kind::kText && !out.empty() && out.back().kind == Kind::kText) {
    out.back().bytes += t.bytes;
  } else {
    out.push_back(std::move(t));
  }
}

TEST(EscapeTokenizer, ReadsEachCaseTheSameWholeAndByteByByte) {
  for (Case c : Cases()) {
    std::vector<Tok> joined;
    // The expected tokens go through the same joining as the real ones, so the table may list
    // Text("\x18") and Text("x") separately.
    for (Tok& t : c.out) Append(joined, std::move(t));
    c.out = std::move(joined);
    const auto collect = [](std::vector<Tok>& out) {
      return [&out](const EscapeToken& t) { Append(out, {t.kind, std::string(t.bytes)}); };
    };
    EscapeTokenizer whole(kLongest);
    std::vector<Tok> got;
    whole.Feed(c.in, collect(got));
    // Brings out what is still pending: "x\x1b[12;" gives its Cut token only here. After a
    // finished sequence it must add nothing, or the comparison fails.
    whole.Cut(collect(got));
    EXPECT_EQ(got, c.out) << c.name;
    EXPECT_FALSE(whole.InSequence()) << c.name;

    EscapeTokenizer split(kLongest);
    std::vector<Tok> by_byte;
    // The cast keeps bytes from 0x80 at 128 to 255 where char is signed: \xe9 is 233, not -23.
    for (const char byte : c.in) split.Feed(static_cast<std::uint8_t>(byte), collect(by_byte));
    split.Cut(collect(by_byte));
    EXPECT_EQ(by_byte, c.out) << "byte by byte: " << c.name;
  }
}

TEST(EscapeTokenizer, NamesTheFieldsOfASequence) {
  struct Fields {
    std::string in;
    // The second [ of "\x1b[[E" belongs to the introducer and shows up in no other field, while
    // the ( of "\x1b(B" is an intermediate.
    EscapeIntroducer introducer;
    std::string parameters, intermediates;
    char final_byte;
    // True for "\x1b[1 2A": the 2 comes after the intermediate space, so it is in neither field,
    // and the parameters remain "1".
    bool malformed;
  };
  // clang-format off
  const Fields cases[] = {
      {"\x1b[?1;2 q", EscapeIntroducer::kCsi, "?1;2", " ", 'q', false},
      {"\x1b[24;80R", EscapeIntroducer::kCsi, "24;80", "", 'R', false},
      {"\x1b[m", EscapeIntroducer::kCsi, "", "", 'm', false},
      {"\x1b[1 2A", EscapeIntroducer::kCsi, "1", " ", 'A', true},
      {"\x1bOP", EscapeIntroducer::kSs3, "", "", 'P', false},
      {"\x1b[[E", EscapeIntroducer::kLinuxFunctionKey, "", "", 'E', false},
      {"\x1b(B", EscapeIntroducer::kEscape, "", "(", 'B', false},
  };
  // clang-format on
  for (const Fields& f : cases) {
    EscapeTokenizer tokenizer(kLongest);
    int sequences = 0;
    // No Cut follows: each input ends in its final byte, so the token has to arrive during Feed.
    tokenizer.Feed(f.in, [&](const EscapeToken& t) {
      // A failed ASSERT leaves only this lambda, before the count goes up; the check after Feed
      // then fails too. That check also catches a callback that was never called.
      ASSERT_EQ(t.kind, Kind::kSequence);
      ++sequences;
      EXPECT_EQ(t.Introducer(), f.introducer) << testing::PrintToString(f.in);
      EXPECT_EQ(t.Parameters(), f.parameters) << testing::PrintToString(f.in);
      EXPECT_EQ(t.Intermediates(), f.intermediates) << testing::PrintToString(f.in);
      EXPECT_EQ(t.Final(), static_cast<std::uint8_t>(f.final_byte)) << testing::PrintToString(f.in);
      EXPECT_EQ(t.Malformed(), f.malformed) << testing::PrintToString(f.in);
    });
    EXPECT_EQ(sequences, 1) << testing::PrintToString(f.in);
  }
}

// Whatever comes, the tokenizer holds no more than its bound: an endless
// sequence goes on as it comes, and the next sequence is read as ever.
TEST(EscapeTokenizer, AnEndlessSequenceIsNeverHeld) {
  EscapeTokenizer tokenizer(kLongest);
  std::size_t passed = 0;
  bool other = false;
  const auto count = [&](const EscapeToken& t) {
    if (t.kind == Kind::kOverlong) {
      passed += t.bytes.size();
    } else {
      other = true;
    }
  };
  tokenizer.Feed("\x1b[", count);
  for (int i = 0; i < 100'000; ++i) tokenizer.Feed('7', count);
  // ESC [ and the 100,000 digits. The first bytes, held while the sequence could still fit the
  // bound, are counted as well, since they go out with the byte that exceeds it.
  EXPECT_EQ(passed, 100'002u) << "every byte went on, none held";
  EXPECT_FALSE(other);
  std::vector<Tok> after;
  // R is the endless sequence's final byte: it goes on as overlong like the digits before it and
  // ends the sequence, so ESC [ A starts afresh.
  tokenizer.Feed("R\x1b[A", [&](const EscapeToken& t) { after.push_back({t.kind, std::string(t.bytes)}); });
  EXPECT_EQ(after, (std::vector<Tok>{Over("R"), Seq("\x1b[A")}));
}

}  // namespace
}  // namespace kavro::terminal
