/*
 * Reads one section of an INI file as a list of 32-bit numbers: the section is looked up first,
 * then each key's text goes through ParseNumber, and texts that fail it are skipped.
 */
#include "Registry.h"

#include "Folders.h"
#include "Profile.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace ka7::platform {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The whole text must be a number: "0x10" gives 16 and "010" gives 10, while "0x", "12ab" and
// "4294967296" fail and leave *out alone.
bool ParseNumber(const std::string& text, uint32_t* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const unsigned long long v = std::strtoull(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
  if (errno != 0 || !end || *end != '\0' || end == text.c_str() + (hex ? 2 : 0) || v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

std::string RegistryFile() { return ConfigHome() + "/Orvel/Registry.ini"; }

bool ReadRegistryValues(const std::string& keyPath, std::vector<std::pair<std::string, uint32_t>>* values) {
  values->clear();
  const std::string file = RegistryFile();
  bool found = false;
  for (const std::string& s : GetProfileSectionNames(file))
    if (Lower(s) == Lower(keyPath)) found = true;
  // Tells a missing section apart from one without numbers, which returns true with an empty list.
  if (!found) return false;
  for (const std::string& key : GetProfileKeys(file, keyPath)) {
    uint32_t v = 0;
    if (ParseNumber(GetProfileString(file, keyPath, key, ""), &v)) values->emplace_back(key, v);
  }
  return true;
}

}  // namespace ka7::platform
