#pragma once
// What the system, initialisation, I/O and unit families get of a host call, and
// the settings they keep between calls.
#include "CommandTextLayer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace ka7::driver {

// The host's input and output as far as they can be read and written: the
// dispatcher checks the pointers, the families check that the sizes suffice.
struct HostIo {
  const uint8_t* in = nullptr;
  size_t inBytes = 0;
  const std::u16string* text = nullptr;  // commands that take a wide text
  uint8_t* out = nullptr;
  size_t outBytes = 0;

  bool HasIn(size_t bytes) const { return bytes == 0 || (in && inBytes >= bytes); }
  bool HasOut(size_t bytes) const { return bytes == 0 || (out && outBytes >= bytes); }
  int32_t In32(int i) const {
    int32_t v;
    std::memcpy(&v, in + 4 * i, 4);
    return v;
  }
  void Out32(int i, int32_t v) const { std::memcpy(out + 4 * i, &v, 4); }
};

inline constexpr int kObjectiveListMax = 500;
inline constexpr int kObjectiveRecordBytes = 192;

// The device settings these families keep, with the locks that guard them.
struct UnitFamilyState {
  // The settings record's lock: switch table and function-button settings.
  std::mutex settingsLock;
  int32_t switchAssignment[16] = {};
  uint16_t switchMask = 0;  // bit n-1: switch n has an assignment
  int32_t switchSource = 0;  // 0 after a read, 1 after a write
  int32_t funcButtonEventType = 0;
  int32_t funcButtonEvent[3] = {};
  double movingStateNotification = 0;
  std::atomic<int32_t> diaLampDelayMs{0};

  // The saved-switch lock (taken inside the settings lock): assignments of older
  // firmware kept at open and the switches disabled by emulation.
  std::mutex switchLock;
  int32_t savedSwitch[8] = {};
  int32_t switchDisabled[8] = {};

  // The TTL first values of X and Y as last written.
  std::mutex ttlLock;
  int32_t xFirst[2] = {};
  int32_t yFirst[2] = {};

  // The objectives list handed to hosts: allocated on first use and kept.
  std::mutex objectivesLock;
  std::vector<uint8_t> objectivesList;
};

// Logs and returns the families' common refusals.
int FamilyInParamMissing(const char* handler);
int FamilyOutParamMissing(const char* handler);
int FamilyRangeError(const char* handler, int value, int low, int high);
// A value above `high` compared unsigned (so a negative one too) or below `low`.
inline bool FamilyOutOfRange(int32_t v, int low, int high) {
  return static_cast<uint32_t>(v) > static_cast<uint32_t>(high) || v < low;
}

}  // namespace ka7::driver
