// The page's files by a request's target, from arbitrary targets: a file is
// only ever one under the page's directory (never the file beside it, nor
// one through the link that leads out), a target with a dot-name or an
// empty name gives none, and every name's Content-Type is one of the table's
// or the default.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "host/web_files.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;
using kavro::fuzz::Check;

// root/ with index.html, app.js, fonts/box.woff2, .secret and a link out to
// the secret beside root.
const fs::path& Root() {
  static const fs::path root = [] {
    const fs::path base = kavro::fuzz::ScratchDir();
    const fs::path dir = base / "web";
    fs::create_directories(dir / "fonts");
    for (const char* name : {"index.html", "app.js", "fonts/box.woff2", ".secret"}) std::ofstream(dir / name) << "x";
    std::ofstream(base / "outside.txt") << "secret";
    std::error_code ignored;
    fs::create_symlink(base / "outside.txt", dir / "escape.txt", ignored);
    return fs::canonical(dir);
  }();
  return root;
}

// A name of the path (between slashes, before ? or #) that is empty or
// starts with a dot.
bool HasDotOrEmptyName(std::string_view target) {
  target = target.substr(0, target.find_first_of("?#"));
  if (target == "/") return false;
  if (target.empty() || target.front() != '/') return true;
  target.remove_prefix(1);
  for (;;) {
    const std::size_t slash = target.find('/');
    const std::string_view name = target.substr(0, slash);
    if (name.empty() || name.front() == '.') return true;
    if (slash == std::string_view::npos) return false;
    target.remove_prefix(slash + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view target(reinterpret_cast<const char*>(data), size);
  const auto file = kavro::host::WebFile(Root(), target);
  if (file) {
    const std::string inside = Root().string() + "/";
    Check(file->string().compare(0, inside.size(), inside) == 0, "a file outside the page's directory");
    Check(fs::is_regular_file(*file), "not a regular file");
    Check(!HasDotOrEmptyName(target), "a dot-name or an empty name gave a file");
    Check(file->filename() != ".secret" && file->filename() != "outside.txt", "a hidden or outside file");
  }
  Check(!kavro::host::ContentType(fs::path(std::string(target))).empty(), "no Content-Type");
  return 0;
}
