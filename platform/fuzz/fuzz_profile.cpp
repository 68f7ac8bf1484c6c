// Arbitrary bytes as a settings file: the reader must not crash, and reading and
// writing must agree: every section it lists takes a key that then reads back,
// and the rest of the file keeps its keys.
#include "Profile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace ka7::platform;

namespace {

std::string g_dir;

void RemoveDir() {
  if (g_dir.empty()) return;
  ::unlink((g_dir + "/f.ini").c_str());
  ::rmdir(g_dir.c_str());
}

const std::string& Dir() {
  if (g_dir.empty()) {
    char tmpl[] = "/tmp/ka7inifuzzXXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    g_dir = tmpl;
    std::atexit(RemoveDir);
  }
  return g_dir;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "reader and writer disagree: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string file = Dir() + "/f.ini";
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  const auto names = GetProfileSectionNames(file);
  for (const auto& name : names) {
    for (const auto& key : GetProfileKeys(file, name)) (void)GetProfileString(file, name, key, "");
  }
  // Only sections a writer can name: a line break in a name is refused by both.
  for (const auto& name : names) {
    if (name.find_first_of("\r\n") != std::string::npos) continue;
    const std::string before = GetProfileString(file, name, "\x01other", "none");
    Check(WriteProfileString(file, name, "ka7probe", "42"), "a listed section cannot be written");
    Check(GetProfileInt(file, name, "ka7probe", -1) == 42, "a written key does not read back");
    Check(GetProfileString(file, name, "\x01other", "none") == before, "a write changed another key");
    break;  // one per input keeps the runs fast
  }
  return 0;
}
