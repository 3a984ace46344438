#pragma once
// A program built beside the running benchmark (the door, a baseline): the
// build puts them all in one directory.

#include <filesystem>
#include <string>
#include <system_error>

namespace kavro::bench {

inline std::string BesideSelf(const std::string& name) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path() / name).string();
}

}  // namespace kavro::bench
