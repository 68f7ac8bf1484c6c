/*
 * Keeps a table of wait mode and time per objective magnification. Load reads the named registry
 * values and hands them to Apply, which merges them under the lock; Find looks up one
 * magnification.
 */
#include "StageSettingTime.h"

#include "Logger.h"
#include "Registry.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace ka7::driver {

void CStageSettingTime::Load() {
  std::vector<std::pair<std::string, uint32_t>> values;
  if (!platform::ReadRegistryValues(kKeyPath, &values)) return;
  Apply(values);
}

void CStageSettingTime::Apply(const std::vector<std::pair<std::string, uint32_t>>& values) {
  std::lock_guard<std::mutex> l(lock_);
  for (const auto& [rawName, value] : values) {
    std::string name = rawName;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.size() < 5) continue;
    const bool mode = name.find("_mode") != std::string::npos, time = name.find("_time") != std::string::npos;
    if (!mode && !time) continue;
    // Reads the leading digits: "100_time" fills entry 100. A name without them goes to entry 0.
    const int magnification = static_cast<int>(std::strtol(name.c_str(), nullptr, 10));
    Entry& e = entries_[magnification];
    // A magnification given just one of its two values keeps 0, or its earlier value, for the
    // other.
    if (mode) e.mode = static_cast<int>(value);
    else e.time = static_cast<int>(std::min<uint32_t>(value, kMaxTimeMs));
  }
  for (const auto& [magnification, e] : entries_)
    log::Logger().Printf(1, " CStageSettingTime: [%d]:[%d,%d]", magnification, e.mode, e.time);
}

bool CStageSettingTime::Empty() const {
  std::lock_guard<std::mutex> l(lock_);
  return entries_.empty();
}

bool CStageSettingTime::Find(int magnification, int* mode, int* timeMs) const {
  std::lock_guard<std::mutex> l(lock_);
  auto it = entries_.find(magnification);
  // The outputs stay untouched when there is no entry.
  if (it == entries_.end()) return false;
  *mode = it->second.mode;
  *timeMs = it->second.time;
  return true;
}

}  // namespace ka7::driver
