#pragma once
// The page's files as the web listener serves them: which file a request's
// path names (never one outside the page's directory) and its Content-Type.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::host {

// The file under root that target (a request's path, query and all) names:
// "/" is index.html. nullopt for any path that is not plain names of
// letters, digits and ". _ - ~ +" joined by single slashes, none starting
// with a dot, for a path that leads out of root through a link, and for
// anything but an existing regular file.
std::optional<std::filesystem::path> WebFile(const std::filesystem::path& root, std::string_view target);

// The Content-Type for a file's name.
std::string ContentType(const std::filesystem::path& file);

// The whole file, at most max_bytes; nullopt when it cannot be read.
std::optional<std::string> ReadWebFile(const std::filesystem::path& file, std::size_t max_bytes);

// The same, one copy shared by every answer that sends the file while it
// stays as it is (its size, time and inode unchanged): a thousand browsers
// that read the page slowly hold one copy of it, not a thousand. nullptr
// when it cannot be read.
std::shared_ptr<const std::string> SharedWebFile(const std::filesystem::path& file, std::size_t max_bytes);

}  // namespace kavro::host
