/*
 * Loads the table of boards and answers two questions about a caller: may it call from this
 * address, and does it know the secret. ReadBoardsFile checks the open file's type, size and
 * permissions and passes its text to ParseBoards, which builds the whole table or reports the
 * first bad line. Prefixes are stored with IPv4-mapped addresses unwrapped and host bits cleared;
 * CallsFrom puts the caller through the same Plain and Masked before comparing, so the two sides
 * must stay in step.
 */
#include "host/boards_file.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "door/platform/file_io.h"
#include "door/terminal/ascii_case.h"

namespace kavro::host {

namespace asio = boost::asio;

namespace {

// A boards file is a few lines a board; anything this big is not one.
constexpr std::size_t kMaxFileSize = std::size_t{1024} * 1024;

// '\r' counts as a blank so that CRLF line ends do not stick to the last address of a line.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A kept secret that begins with '$' is a crypt(3) hash of the secret.
bool Hashed(std::string_view stored) { return !stored.empty() && stored.front() == '$'; }

bool SameBytes(std::string_view a, std::string_view b) {
  // Every byte of the longer is looked at, whatever the two hold.
  const std::size_t length = std::max(a.size(), b.size());
  // The lengths must count on their own: a missing byte is read as 0, so a text and the same text
  // with a NUL added would otherwise compare equal.
  unsigned char differ = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < length; ++i) {
    const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
    const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
    differ = static_cast<unsigned char>(differ | (x ^ y));
  }
  return differ == 0;
}

// The fields are views into line, and none is empty, so front() may be used on each without a
// test.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && Blank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !Blank(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (terminal::AsciiUpper(a[i]) != terminal::AsciiUpper(b[i])) return false;
  }
  return true;
}

// A v4-mapped v6 address as the v4 address it stands for.
asio::ip::address Plain(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address;
}

asio::ip::address Masked(const asio::ip::address& address, unsigned bits) {
  if (address.is_v4()) {
    const std::uint32_t value = address.to_v4().to_uint();
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return asio::ip::address_v4(value & mask);
  }
  auto bytes = address.to_v6().to_bytes();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // How many bits of byte i the prefix covers. For /45, bytes 0 to 4 keep 8, byte 5 keeps 45 -
    // 40 = 5 (mask F8) and the rest keep 0.
    const unsigned keep = bits >= 8 * (i + 1) ? 8 : bits > 8 * i ? bits - 8 * static_cast<unsigned>(i) : 0;
    bytes[i] = static_cast<unsigned char>(bytes[i] & (keep == 0 ? 0 : 0xFF << (8 - keep)));
  }
  // Rebuilding from the bytes also drops a scope id, which would otherwise make equal networks
  // differ.
  return asio::ip::address_v6(bytes);
}

std::optional<AddressPrefix> ParsePrefix(std::string_view text) {
  const std::size_t slash = text.find('/');
  boost::system::error_code ec;
  const asio::ip::address address = Plain(asio::ip::make_address(std::string(text.substr(0, slash)), ec));
  if (ec) return std::nullopt;
  const unsigned width = address.is_v4() ? 32 : 128;
  unsigned bits = width;
  if (slash != std::string_view::npos) {
    const std::string_view digits = text.substr(slash + 1);
    if (digits.empty() || digits.size() > 3) return std::nullopt;
    bits = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      bits = bits * 10 + static_cast<unsigned>(c - '0');
    }
    if (bits > width) return std::nullopt;
  }
  return AddressPrefix{Masked(address, bits), bits};
}

}  // namespace

bool ValidTag(std::string_view tag) {
  if (tag.empty() || tag.size() > kMaxTagLength) return false;
  for (const char c : tag) {
    const bool word =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!word) return false;
  }
  return true;
}

// The pointer leads into boards, so it must not be used once boards has grown or the table has
// been replaced.
const Board* BoardsTable::Find(std::string_view tag) const {
  for (const Board& board : boards) {
    if (EqualIgnoringCase(board.tag, tag)) return &board;
  }
  return nullptr;
}

std::optional<BoardsTable> ParseBoards(std::string_view text, const std::string& where, std::string* error) {
  BoardsTable table;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    auto fail = [&](const std::string& why) {
      *error = where;
      *error += ":" + std::to_string(number) + ": " + why;
      return std::nullopt;
    };
    std::vector<std::string_view> fields = Fields(line);
    if (fields.empty() || fields[0].front() == '#') continue;
    // Starts past the secret, so a secret may itself begin with '#'.
    for (std::size_t i = 2; i < fields.size(); ++i) {
      if (fields[i].front() == '#') {
        fields.resize(i);
        break;
      }
    }
    if (!ValidTag(fields[0])) {
      return fail("a tag is 1 to " + std::to_string(kMaxTagLength) + " letters, digits, '-' or '_', not '" +
                  std::string(fields[0]) + "'");
    }
    Board board;
    board.tag = std::string(fields[0]);
    // Find ignores case, so "nighto" after "NIGHTO" is a duplicate too; Find can then match one
    // board at most.
    if (table.Find(board.tag) != nullptr) return fail("board " + board.tag + " is named twice");
    if (fields.size() < 2) return fail("board " + board.tag + " has no secret");
    if (fields[1].size() > kMaxSecretLength) {
      return fail("board " + board.tag + "'s secret is longer than " + std::to_string(kMaxSecretLength));
    }
    board.secret = std::string(fields[1]);
    // Checked at load, since a hash crypt(3) cannot use would otherwise show only as a refusal of
    // each caller from that board.
    if (Hashed(board.secret) && crypt_checksalt(board.secret.c_str()) != CRYPT_SALT_OK) {
      return fail("board " + board.tag + "'s secret begins with '$' but is no hash this system's crypt(3) takes");
    }
    if (fields.size() < 3) return fail("board " + board.tag + " has no address to call from");
    for (std::size_t i = 2; i < fields.size(); ++i) {
      const auto prefix = ParsePrefix(fields[i]);
      if (!prefix) return fail("'" + std::string(fields[i]) + "' is not an address or ADDRESS/BITS");
      board.from.push_back(*prefix);
    }
    table.boards.push_back(std::move(board));
  }
  return table;
}

std::optional<BoardsTable> ReadBoardsFile(const std::filesystem::path& file, std::string* error) {
  const platform::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  // fstat asks about the open descriptor, not the path, so the file checked is the file read even
  // if the path is replaced meanwhile.
  struct stat st {};
  if (!fd.is_open() || fstat(fd.get(), &st) != 0) {
    *error = "cannot read " + file.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kMaxFileSize)) {
    *error = file.string() + " is not a boards file";
    return std::nullopt;
  }
  // 0640 & 077 is 040, so group read alone is enough to refuse the file; 0600 gives 0.
  if ((st.st_mode & 077) != 0) {
    *error = file.string() + " holds the boards' secrets and others may read or change it: chmod 600 it";
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A file that shrank after fstat ends the loop early; this cuts off the NULs left unfilled.
  text.resize(got);
  return ParseBoards(text, file.string(), error);
}

bool CallsFrom(const Board& board, std::string_view address) {
  boost::system::error_code ec;
  const asio::ip::address caller = Plain(asio::ip::make_address(std::string(address), ec));
  if (ec) return false;
  for (const AddressPrefix& prefix : board.from) {
    // The families are compared first because Masked needs bits to fit the address: an IPv4 caller
    // against a /48 would shift by a negative count.
    if (prefix.network.is_v4() == caller.is_v4() && Masked(caller, prefix.bits) == prefix.network) return true;
  }
  return false;
}

bool SecretMatches(std::string_view stored, std::string_view given) {
  if (!Hashed(stored)) return SameBytes(stored, given);
  // crypt(3) hashes what was given with the hash's own method and salt.
  const auto data = std::make_unique<crypt_data>();
  const std::string setting(stored);
  const std::string phrase(given);
  const char* hashed = crypt_r(phrase.c_str(), setting.c_str(), data.get());
  // Failure shows as null or as a text starting with '*'. A good result repeats the method and
  // salt before the hash, so it is compared with the whole of stored.
  return hashed != nullptr && hashed[0] != '*' && SameBytes(stored, hashed);
}

}  // namespace kavro::host
