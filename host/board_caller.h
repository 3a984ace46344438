#pragma once
// Who a caller sent by a board is: the board's tag and the player's name as
// the board passes them (the RLogin server user, or an SSH user name), the
// board's secret checked, and the name the lists show for the player.
//
// Accepted forms of the name a board passes:
//   [TAG]name    and  [TAG] name   the form boards send to door servers
//   TAG name                       the same as a sysop types it into an
//                                  outbound RLogin door's user field
// In the second form the tag is the first word, so a player's name may hold
// spaces in both forms.

#include <optional>
#include <string>
#include <string_view>

#include "host/boards_file.h"

namespace kavro::host {

// The width of the name field of the lists: a name up to this long keeps
// the columns of every row in line.
inline constexpr std::size_t kListNameWidth = 20;

struct TaggedName {
  std::string tag;
  std::string name;  // as sent, not yet cleaned
};

// The tag and the name of one of the forms above; nullopt for any other.
std::optional<TaggedName> SplitTaggedName(std::string_view user);

// A player's name as the door may take it: UTF-8 made CP437 where it is
// UTF-8, control bytes, DEL and 0xFA dropped, '@' (which marks a board)
// made '_', blanks trimmed at both ends and runs of them made one.
std::string CleanPlayerName(std::string_view name);

// "name@TAG", the name cut so that the whole fits kListNameWidth.
std::string LeagueName(std::string_view clean_name, std::string_view tag);

struct BoardCaller {
  std::string board;  // the board's tag as the boards file writes it
  std::string name;   // for the drop file: LeagueName
};

// The verdict on a caller who says it comes from a board: the caller, or
// *why it is refused (fit for the log and for the caller: it never holds
// the secret).
std::optional<BoardCaller> CheckBoardCaller(const BoardsTable& boards, std::string_view secret, std::string_view user,
                                            std::string_view address, std::string* why);

}  // namespace kavro::host
