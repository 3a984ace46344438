#include "game/file_lookup.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kavro::game {
namespace {

char LowerAscii(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

}  // namespace

std::string FindFileNoCase(const std::string& name) {
  std::error_code error;
  if (std::filesystem::exists(name, error)) return name;
  std::string found = name;
  for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
    const std::string candidate = entry.path().filename().string();
    if (EqualNoCase(candidate, name)) {
      found = candidate;
      break;
    }
  }
  return found;
}

}  // namespace kavro::game
