#pragma once
// The stage setting time: after a data set that moved the X/Y stage, a wait that
// depends on the magnification of the objective in use, read from the machine
// settings (key "SOFTWARE\Orvel\Ka7StageSettingTime": values "<magnification>_mode"
// and "<magnification>_time").
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ka7::driver {

class CStageSettingTime {
 public:
  static constexpr const char* kKeyPath = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvel\\Ka7StageSettingTime";
  // A wait above this is taken as this: a data set holds its locks while it waits.
  static constexpr int kMaxTimeMs = 60000;

  // Reads the machine settings; a missing key leaves the table as it is.
  void Load();
  // Adds or overwrites entries from named values; entries are never removed.
  void Apply(const std::vector<std::pair<std::string, uint32_t>>& values);
  bool Empty() const;
  bool Find(int magnification, int* mode, int* timeMs) const;

 private:
  struct Entry {
    int mode = 0, time = 0;
  };
  mutable std::mutex lock_;
  std::map<int, Entry> entries_;
};

}  // namespace ka7::driver
