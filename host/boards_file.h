#pragma once
// The boards that may send the host their callers (--boards FILE): one line
// a board, its tag, its secret and the addresses it may call from:
//
//   # tag    secret          from
//   NIGHTO   hunter2-long    203.0.113.7 2001:db8:5::/48
//
// Fields are separated by blanks; a line whose first non-blank is '#' is a
// comment, and so is the rest of a line from a '#' that starts a field after
// the secret. A "from" entry is an address or a prefix (ADDRESS/BITS), IPv4
// or IPv6; an IPv4 caller on an IPv6 listener counts as its IPv4 address.
// Tags are matched without regard to case. A secret that begins with '$' is
// the secret's crypt(3) hash ($y$ from mkpasswd, $6$ from openssl passwd -6),
// which is the form to keep: the board still sends the secret itself. The
// file holds secrets or their hashes, so the host reads it only when group
// and others have no access to it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace kavro::host {

// A tag is a short word: it goes into the lists beside each player's name.
inline constexpr std::size_t kMaxTagLength = 8;
// No board's secret needs more; a longer field is a mistake in the file.
inline constexpr std::size_t kMaxSecretLength = 128;

struct AddressPrefix {
  boost::asio::ip::address network;  // with the bits past the prefix cleared
  unsigned bits = 0;
};

struct Board {
  std::string tag;
  std::string secret;  // or its crypt(3) hash
  std::vector<AddressPrefix> from;
};

struct BoardsTable {
  std::vector<Board> boards;
  // The board of that tag (any case); null when none.
  const Board* Find(std::string_view tag) const;
};

// The file's boards; nullopt and *error ("FILE:LINE: why", or why the file
// cannot be read) when it is not a boards file the host can use.
std::optional<BoardsTable> ReadBoardsFile(const std::filesystem::path& file, std::string* error);

// The same from the text itself (tests, and the reader above); where names
// the text in errors.
std::optional<BoardsTable> ParseBoards(std::string_view text, const std::string& where, std::string* error);

// A caller's address (as the listener gives it) may call as board.
bool CallsFrom(const Board& board, std::string_view address);

// given is the board's secret (kept as it is, or as its crypt(3) hash in
// stored); the time taken does not depend on where the two first differ.
bool SecretMatches(std::string_view stored, std::string_view given);

// A tag as a board may have one: 1 to kMaxTagLength letters, digits, '-' or '_'.
bool ValidTag(std::string_view tag);

}  // namespace kavro::host
