/*
 * Compresses a byte string into a complete zlib stream. ZlibCompress goes through the input once,
 * looks up earlier places with the same three bytes, and hands either a match or a single literal
 * to BitWriter, which packs the codes into bytes. The checksum is taken over the uncompressed
 * input and goes last.
 */
#include "tools/screen_png/zlib_deflate.h"

#include <array>
#include <vector>

namespace kavro::tools::png {
namespace {

// Base and extra tables go together by index: a code stands for its base plus the value of its
// extra bits.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                                       15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr std::size_t kWindow = 32768;
constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 258;
constexpr int kHashBits = 15;
constexpr int kMaxChain = 64;  // candidates tried per position: plenty for flat screen images

// Bits go out least significant first; Huffman codes are sent most
// significant bit first, hence the reversal in PutCode.
class BitWriter {
 public:
  // After the three header bits 1, 1, 0 the pending byte holds 3. A count of 0 writes nothing,
  // which suits codes without extra bits.
  void PutBits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      if ((value >> i) & 1) current_ |= static_cast<std::uint8_t>(1 << used_);
      if (++used_ == 8) Flush();
    }
  }
  void PutCode(std::uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) PutBits((code >> i) & 1, 1);
  }
  // Fills the last byte up with zero bits and moves the buffer out, so it is the last call on a
  // writer.
  std::string Finish() {
    if (used_ > 0) Flush();
    return std::move(out_);
  }

 private:
  void Flush() {
    out_ += static_cast<char>(current_);
    current_ = 0;
    used_ = 0;
  }
  std::string out_;
  std::uint8_t current_ = 0;
  int used_ = 0;
};

// The fixed literal/length code of a symbol 0-287.
void PutLiteralLength(BitWriter& bits, int symbol) {
  // The four ranges have code lengths 8, 9, 7 and 8; symbol 256, the end of block, becomes seven
  // zero bits.
  if (symbol < 144) {
    bits.PutCode(0x30 + symbol, 8);
  } else if (symbol < 256) {
    bits.PutCode(0x190 + symbol - 144, 9);
  } else if (symbol < 280) {
    bits.PutCode(symbol - 256, 7);
  } else {
    bits.PutCode(0xC0 + symbol - 280, 8);
  }
}

void PutMatch(BitWriter& bits, std::size_t length, std::size_t distance) {
  // Searching down from the top finds the largest base that fits. Length 20 gives index 12, symbol
  // 269 and 1 in two extra bits; distance 100 gives index 13 and 3 in five extra bits. Length 258
  // meets its own code first, which has no extra bits.
  int li = static_cast<int>(kLengthBase.size()) - 1;
  while (kLengthBase[li] > length) --li;
  PutLiteralLength(bits, 257 + li);
  bits.PutBits(static_cast<std::uint32_t>(length - kLengthBase[li]), kLengthExtra[li]);
  int di = static_cast<int>(kDistanceBase.size()) - 1;
  while (kDistanceBase[di] > distance) --di;
  bits.PutCode(static_cast<std::uint32_t>(di), 5);
  bits.PutBits(static_cast<std::uint32_t>(distance - kDistanceBase[di]), kDistanceExtra[di]);
}

// Reads three bytes, so callers check that as many are left. The top 15 bits of the product index
// head directly.
std::uint32_t Hash3(const std::uint8_t* p) {
  const std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
  return (v * 2654435761u) >> (32 - kHashBits);
}

void AppendBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
}

}  // namespace

std::uint32_t Adler32(std::string_view bytes) {
  constexpr std::uint32_t kBase = 65521;
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const char ch : bytes) {
    // Reducing at every byte keeps both sums below 65521, far from overflow. The single byte 97
    // makes both 98, giving 0x00620062; empty input gives 1.
    a = (a + static_cast<std::uint8_t>(ch)) % kBase;
    b = (b + a) % kBase;
  }
  return (b << 16) | a;
}

std::string ZlibCompress(std::string_view data) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(data.data());
  const std::size_t n = data.size();
  // head[h]: last position with hash h; chain[i % window]: the one before it.
  std::vector<std::int64_t> head(std::size_t{1} << kHashBits, -1);
  std::vector<std::int64_t> chain(kWindow, -1);
  // Positions must be inserted in ascending order, so that each chain runs from the newest to the
  // oldest.
  auto insert = [&](std::size_t pos) {
    if (pos + kMinMatch > n) return;
    const std::uint32_t h = Hash3(in + pos);
    chain[pos % kWindow] = head[h];
    head[h] = static_cast<std::int64_t>(pos);
  };

  BitWriter bits;
  bits.PutBits(1, 1);  // BFINAL: the only block
  bits.PutBits(1, 2);  // BTYPE 01: fixed Huffman codes
  std::size_t pos = 0;
  while (pos < n) {
    std::size_t best_length = 0;
    std::size_t best_distance = 0;
    if (pos + kMinMatch <= n) {
      // A match may not run past the end of the input or exceed the longest length the codes can
      // express.
      const std::size_t limit = std::min(kMaxMatch, n - pos);
      std::int64_t candidate = head[Hash3(in + pos)];
      for (int tries = 0; candidate >= 0 && tries < kMaxChain; ++tries) {
        const auto c = static_cast<std::size_t>(candidate);
        // Chains run backwards, so all later candidates would be farther still. A slot is reused
        // once the position 32768 further on is inserted; within this distance, c's link is still
        // its own.
        if (pos - c > kWindow - 1) break;
        std::size_t length = 0;
        while (length < limit && in[c + length] == in[pos + length]) ++length;
        // Different prefixes can share a hash, so only the compared length counts. On a tie the
        // earlier find stays, being nearer and never needing more distance bits. A match may
        // overlap itself: ten equal bytes become one literal and a match of length 9 at distance
        // 1.
        if (length > best_length) {
          best_length = length;
          best_distance = pos - c;
          if (length == limit) break;
        }
        candidate = chain[c % kWindow];
      }
    }
    if (best_length >= kMinMatch) {
      PutMatch(bits, best_length, best_distance);
      // Positions inside the match are inserted too, so later matches can start in the middle of
      // it.
      for (std::size_t i = 0; i < best_length; ++i) insert(pos + i);
      pos += best_length;
    } else {
      PutLiteralLength(bits, in[pos]);
      insert(pos);
      ++pos;
    }
  }
  PutLiteralLength(bits, 256);  // end of block

  // CMF 0x78 (deflate, 32 KiB window), FLG 0x01 so that CMF*256+FLG is a
  // multiple of 31, no preset dictionary.
  std::string out = "\x78\x01";
  out += bits.Finish();
  // The zlib trailer is big-endian, unlike the bit order of the deflate data before it.
  AppendBigEndian(out, Adler32(data));
  return out;
}

}  // namespace kavro::tools::png
