/*
 * Settles the output character set by asking a chain of sources and stopping at the first that
 * decides.
 */
#include "door/platform/render_charset.h"

#include <cstdlib>
#include <string_view>

#include "door/terminal/ascii_case.h"

namespace kavro::platform::renderer {
namespace {

std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable reads as empty, so both cases are passed over alike.
  return value ? std::string_view(value) : std::string_view();
}

}  // namespace

Charset ChooseCharset(bool caller_on_stdio) {
  const std::string_view forced = Env("KAVRO_CHARSET");
  if (terminal::EqualsNoCase(forced, "utf8") || terminal::EqualsNoCase(forced, "utf-8")) return Charset::kUtf8;
  if (terminal::EqualsNoCase(forced, "cp437")) return Charset::kCp437;
  if (caller_on_stdio) return Charset::kCp437;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const std::string_view locale = Env(name);
    if (locale.empty()) continue;
    // The first non-empty variable decides even against UTF-8: LC_ALL=C with LANG=en_US.UTF-8
    // gives CP437.
    return terminal::ContainsNoCaseAscii(locale, "utf-8") || terminal::ContainsNoCaseAscii(locale, "utf8")
               ? Charset::kUtf8
               : Charset::kCp437;
  }
  return Charset::kCp437;
}

}  // namespace kavro::platform::renderer
