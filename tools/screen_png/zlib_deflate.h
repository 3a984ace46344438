#pragma once
// A small deflate compressor, enough for screen images: LZ77 matches found
// through a hash of three-byte prefixes, coded with the fixed Huffman codes
// of RFC 1951 (no code tables to send), wrapped as a zlib stream (RFC 1950).

#include <cstdint>
#include <string>
#include <string_view>

namespace kavro::tools::png {

// Adler-32 as the zlib stream trailer uses it.
std::uint32_t Adler32(std::string_view bytes);

// The zlib stream of data: header, one fixed-Huffman deflate block, Adler-32.
std::string ZlibCompress(std::string_view data);

}  // namespace kavro::tools::png
