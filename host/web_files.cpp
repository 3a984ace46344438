/*
 * Turns a request target into a file below the page's directory and hands out its bytes. WebFile
 * first filters the text of the path, then asks the file system where it really leads, and both
 * checks must pass. SharedWebFile keeps the last good read of each path and goes back to
 * ReadWebFile once the file's stat differs. Its store is a static map without a lock, so calls to
 * it must not overlap.
 */
#include "host/web_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <system_error>

#include "door/platform/file_io.h"

namespace kavro::host {

namespace fs = std::filesystem;

namespace {

// '%' is not in the set, so escapes are never decoded: "/%2e%2e/x" is refused as it stands.
bool NameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-' || c == '~' || c == '+';
}

// The relative path target names, or nullopt when it is not a plain one.
std::optional<std::string> PlainPath(std::string_view target) {
  target = target.substr(0, target.find_first_of("?#"));
  if (target.empty() || target.front() != '/') return std::nullopt;
  if (target == "/") return std::string("index.html");
  target.remove_prefix(1);
  // Each name between slashes is checked by itself: "/js/app.js?v=2" gives "js/app.js", while
  // "/js/" and "/js//app.js" contain an empty name and give nullopt.
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = target.find('/', start);
    const std::string_view name = target.substr(start, end == std::string_view::npos ? end : end - start);
    if (name.empty() || name.front() == '.') return std::nullopt;
    for (const char c : name) {
      if (!NameCharacter(c)) return std::nullopt;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::string(target);
}

}  // namespace

std::optional<fs::path> WebFile(const fs::path& root, std::string_view target) {
  const auto relative = PlainPath(target);
  if (!relative) return std::nullopt;
  std::error_code ec;
  const fs::path base = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  const fs::path file = fs::canonical(base / *relative, ec);
  if (ec || !fs::is_regular_file(file, ec)) return std::nullopt;
  // A link in the page's directory may not lead out of it.
  const std::string inside = base.string() + "/";
  // The slash at the end of inside matters: with root /srv/web, the file /srv/web2/a would match
  // without it.
  if (file.string().compare(0, inside.size(), inside) != 0) return std::nullopt;
  return file;
}

std::string ContentType(const fs::path& file) {
  // clang-format off
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".wasm", "application/wasm"},
  };
  // clang-format on
  const auto it = types.find(file.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

std::optional<std::string> ReadWebFile(const fs::path& file, std::size_t max_bytes) {
  // O_NONBLOCK keeps open from hanging on a FIFO that has no writer; the S_ISREG test then turns
  // it down.
  const platform::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.is_open()) return std::nullopt;
  struct stat info {};
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > max_bytes) {
    return std::nullopt;
  }
  std::string out(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
    // Zero here means the file shrank after fstat; a partial file is not returned.
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  return out;
}

std::shared_ptr<const std::string> SharedWebFile(const fs::path& file, std::size_t max_bytes) {
  struct Kept {
    struct stat info {};
    std::shared_ptr<const std::string> bytes;
  };
  // By path: as many entries as the page has files that were asked for.
  static std::map<std::string, Kept> kept;
  struct stat now {};
  if (stat(file.c_str(), &now) != 0 || static_cast<std::size_t>(now.st_size) > max_bytes) return nullptr;
  Kept& entry = kept[file.string()];
  if (entry.bytes && entry.info.st_size == now.st_size && entry.info.st_ino == now.st_ino &&
      entry.info.st_mtim.tv_sec == now.st_mtim.tv_sec && entry.info.st_mtim.tv_nsec == now.st_mtim.tv_nsec) {
    return entry.bytes;
  }
  auto bytes = ReadWebFile(file, max_bytes);
  if (!bytes) {
    // The lookup above made an entry if there was none; a failed read must not leave it behind.
    kept.erase(file.string());
    return nullptr;
  }
  // now was taken before the read, so a file changed in between is compared with its older stat
  // next time and read again. Answers still sending the old bytes hold their own reference.
  entry = {now, std::make_shared<const std::string>(std::move(*bytes))};
  return entry.bytes;
}

}  // namespace kavro::host
