#pragma once
// A private folder for the file readers' targets: made once, removed at exit;
// each input is written to a file there and read back through the real reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fuzzfolder {

inline std::string& Made() {
  static std::string made;
  return made;
}

inline const std::string& Folder() {
  if (Made().empty()) {
    char name[] = "/tmp/ka7fuzzXXXXXX";
    if (!::mkdtemp(name)) std::abort();
    Made() = name;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Made(), ignored);
    });
  }
  return Made();
}

// Writes `size` bytes to `name` in the folder; its path.
inline std::string Put(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = Folder() + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

}  // namespace fuzzfolder
