/*
 * Resolves a file name by a direct existence test, then a directory scan that stops at the first
 * match.
 */
#include "game/file_lookup.h"

#include <filesystem>
#include <system_error>

#include "door/terminal/ascii_case.h"

namespace kavro::game {

std::string FindFileNoCase(const std::string& name) {
  std::error_code error;
  if (std::filesystem::exists(name, error)) return name;
  std::string found = name;
  // If the directory cannot be opened, the loop runs zero times and name comes back unchanged.
  for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
    const std::string candidate = entry.path().filename().string();
    if (terminal::EqualsNoCase(candidate, name)) {
      found = candidate;
      break;
    }
  }
  return found;
}

}  // namespace kavro::game
