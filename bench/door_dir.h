#pragma once
// A fresh door directory for a benchmark's doors, with the empty SCORES a
// door needs, removed at the end.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kavro::bench {

class DoorDir {
 public:
  DoorDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavro-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::filesystem::create_directory(path_ / "SCORES");
  }
  ~DoorDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  DoorDir(const DoorDir&) = delete;
  DoorDir& operator=(const DoorDir&) = delete;
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace kavro::bench
