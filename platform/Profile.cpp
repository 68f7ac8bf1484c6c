#include "Profile.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <strings.h>

namespace ka7::platform {
namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

bool Find(const std::string& file, const std::string& section, const std::string& key, std::string* value) {
  std::ifstream in(file);
  if (!in) return false;
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    const std::string t = Trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      const size_t close = t.find(']');
      inSection = close != std::string::npos && ::strcasecmp(Trim(t.substr(1, close - 1)).c_str(), section.c_str()) == 0;
      continue;
    }
    if (!inSection) continue;
    const size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    if (::strcasecmp(Trim(t.substr(0, eq)).c_str(), key.c_str()) != 0) continue;
    std::string v = Trim(t.substr(eq + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    *value = v;
    return true;
  }
  return false;
}

}  // namespace

std::string GetProfileString(const std::string& file, const std::string& section, const std::string& key,
                             const std::string& defaultValue) {
  std::string v;
  return Find(file, section, key, &v) ? v : defaultValue;
}

int GetProfileInt(const std::string& file, const std::string& section, const std::string& key, int defaultValue) {
  std::string v;
  if (!Find(file, section, key, &v)) return defaultValue;
  return static_cast<int>(std::strtol(v.c_str(), nullptr, 10));
}

}  // namespace ka7::platform
