#pragma once
// Shared pieces of the fuzz targets: the kit put back to its start state on
// a virtual clock (so pauses and escape waits cost nothing), splitting one
// input into writes, and a scratch directory on a memory file system.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "door/platform/clock.h"
#include "tests/support/kit_reset.h"

namespace kavro::fuzz {

// A failed invariant: report it and abort, so libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// One virtual clock for the whole run: every wait returns at once.
inline platform::VirtualClock& FuzzClock() {
  static platform::VirtualClock clock(1'709'812'800'000);
  static const bool installed = (platform::SetClock(&clock), true);
  (void)installed;
  return clock;
}

// The kit as at program start, nothing drawn on the host terminal, on the
// virtual clock.
inline void ResetKit() {
  FuzzClock();
  test::ResetKit();
}

// Reads the input front to back: split lengths and switches from the first
// bytes, the payload from the rest.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(reinterpret_cast<const char*>(data), size) {}
  bool empty() const { return data_.empty(); }
  std::size_t size() const { return data_.size(); }
  std::uint8_t Byte() {
    if (data_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(data_.front());
    data_.remove_prefix(1);
    return b;
  }
  std::string_view Take(std::size_t n) {
    const std::string_view out = data_.substr(0, n);
    data_.remove_prefix(out.size());
    return out;
  }
  std::string_view Rest() { return Take(data_.size()); }

 private:
  std::string_view data_;
};

// Cuts payload into pieces whose lengths come from a separate stream of
// bytes (each 0-63; a zero piece is an empty write), the last piece taking
// whatever is left.
inline std::vector<std::string_view> Split(std::string_view payload, std::string_view lengths) {
  std::vector<std::string_view> pieces;
  for (const char c : lengths) {
    if (payload.empty()) break;
    const std::size_t n = static_cast<std::uint8_t>(c) % 64;
    pieces.push_back(payload.substr(0, n));
    payload.remove_prefix(pieces.back().size());
  }
  pieces.push_back(payload);
  return pieces;
}

// A scratch directory for the whole run, on /dev/shm when there is one so
// that fsync costs nothing; removed at exit.
inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/kavro-fuzz-XXXXXX" : "/tmp/kavro-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Fail("cannot create a scratch directory");
    static std::string made = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made, ignored);
    });
    return pattern;
  }();
  return dir;
}

// Writes bytes as the whole content of path.
inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) Fail("cannot create a scratch file");
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    Fail("cannot write a scratch file");
  }
  std::fclose(file);
}

}  // namespace kavro::fuzz
