/*
 * Decides whether a caller sent by a board is let in, and under what name. CheckBoardCaller splits
 * the user text into tag and name, looks the tag up, checks the caller's address and then the
 * secret, and last cleans the name and joins it to the tag. The first step that fails writes its
 * reason to *why and ends the check; on success *why is left untouched.
 */
#include "host/board_caller.h"

#include "door/terminal/utf8_translation.h"

namespace kavro::host {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  return text;
}

// Strict UTF-8 with at least one character past ASCII: such a name is
// text from a UTF-8 board; any other high bytes are taken to be CP437.
bool Utf8Text(std::string_view text) {
  bool wide = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t tail = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // C0 and C1 could only start overlong forms and 80 to BF are tail bytes, so none of them may
    // lead. An e-acute in CP437 is 82 and fails here; in UTF-8 it is C3 A9, a lead with one tail
    // byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
      tail = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      tail = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      tail = 3;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= tail; ++k) {
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    wide = true;
    i += tail + 1;
  }
  return wide;
}

}  // namespace

std::optional<TaggedName> SplitTaggedName(std::string_view user) {
  user = Trimmed(user);
  TaggedName out;
  if (!user.empty() && user.front() == '[') {
    const std::size_t close = user.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // In "[NIGHTO] Ann" close is 7, so the tag is the 6 characters from 1. "[]Ann" gives an empty
    // tag, which ValidTag refuses below.
    out.tag = std::string(user.substr(1, close - 1));
    out.name = std::string(Trimmed(user.substr(close + 1)));
  } else {
    std::size_t space = 0;
    while (space < user.size() && !Blank(user[space])) ++space;
    if (space == user.size()) return std::nullopt;
    out.tag = std::string(user.substr(0, space));
    out.name = std::string(Trimmed(user.substr(space)));
  }
  if (!ValidTag(out.tag)) return std::nullopt;
  return out;
}

std::string CleanPlayerName(std::string_view name) {
  const std::string text = Utf8Text(name) ? terminal::utf8::KeyDecoder().Feed(name) : std::string(name);
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A tab goes here too, before blanks are handled, so it joins its neighbours instead of
    // parting them.
    if (byte < 0x20 || byte == 0x7F || byte == 0xFA) continue;
    if (c == ' ') {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
      continue;
    }
    out.push_back(c == '@' ? '_' : c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string LeagueName(std::string_view clean_name, std::string_view tag) {
  // Tag NIGHTO leaves 20 - 6 - 1 = 13 characters. "Captain Nemo Jr" is cut to "Captain Nemo ",
  // loses the blank the cut left at its end, and becomes "Captain Nemo@NIGHTO".
  const std::size_t room = kListNameWidth > tag.size() + 1 ? kListNameWidth - tag.size() - 1 : 1;
  std::string name(clean_name.substr(0, room));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name + "@" + std::string(tag);
}

std::optional<BoardCaller> CheckBoardCaller(const BoardsTable& boards, std::string_view secret, std::string_view user,
                                            std::string_view address, std::string* why) {
  const auto tagged = SplitTaggedName(user);
  if (!tagged) {
    *why = "no board's tag before the player's name";
    return std::nullopt;
  }
  const Board* board = boards.Find(tagged->tag);
  if (board == nullptr) {
    *why = "no board " + tagged->tag + " here";
    return std::nullopt;
  }
  if (!CallsFrom(*board, address)) {
    *why = "board " + board->tag + " does not call from " + std::string(address);
    return std::nullopt;
  }
  if (!SecretMatches(board->secret, secret)) {
    *why = "wrong secret for board " + board->tag;
    return std::nullopt;
  }
  const std::string name = CleanPlayerName(tagged->name);
  if (name.empty()) {
    *why = "board " + board->tag + " sent no player's name";
    return std::nullopt;
  }
  // Both fields use the table's spelling of the tag, so a caller sent as "nighto" is still listed
  // under NIGHTO.
  return BoardCaller{board->tag, LeagueName(name, board->tag)};
}

}  // namespace kavro::host
