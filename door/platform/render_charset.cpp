#include "door/platform/render_charset.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

namespace kavro::platform::renderer {
namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (EqualsNoCase(text.substr(i, part.size()), part)) return true;
  }
  return false;
}

std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

}  // namespace

Charset ChooseCharset(bool caller_on_stdio) {
  const std::string_view forced = Env("KAVRO_CHARSET");
  if (EqualsNoCase(forced, "utf8") || EqualsNoCase(forced, "utf-8")) return Charset::kUtf8;
  if (EqualsNoCase(forced, "cp437")) return Charset::kCp437;
  if (caller_on_stdio) return Charset::kCp437;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const std::string_view locale = Env(name);
    if (locale.empty()) continue;
    return ContainsNoCase(locale, "utf-8") || ContainsNoCase(locale, "utf8") ? Charset::kUtf8
                                                                            : Charset::kCp437;
  }
  return Charset::kCp437;
}

}  // namespace kavro::platform::renderer
