#pragma once
// The simulated LED illuminator units: three records in a named shared block
// (shared by the set-up program and the simulator library, guarded by a named
// robust mutex) and in the file "OrvelBrisaSim.bin".
#include <cstddef>
#include <cstdint>
#include <string>

#include "NamedMutex.h"
#include "ObjectUsers.h"
#include "SharedMemory.h"

namespace ka7::simsetup {

#pragma pack(push, 1)
struct BrisaUnitRecord {
  uint16_t chgChannels;
  uint8_t chgSettings;
  uint8_t chgIdentity;
  char16_t cpuVersion[7];
  int32_t cpuCheckSum;
  char16_t cpuProgram[9];
  int32_t intensityMin;
  int32_t intensityMax;
  uint8_t remoconConnect;
  uint8_t micConnect;
  uint8_t channelSwitch[4];
  int32_t channelIntensity[4];
  int32_t multiRef[4];
  uint8_t remoconDisplay;
  uint8_t buzzer;
  uint8_t triggerEnable;
  int32_t syncMode;
  int32_t useType;
  char16_t remoconText[16];
  int32_t channelTable[4][101];
};
#pragma pack(pop)

static_assert(sizeof(BrisaUnitRecord) == 1745);
static_assert(offsetof(BrisaUnitRecord, cpuVersion) == 4);
static_assert(offsetof(BrisaUnitRecord, cpuCheckSum) == 18);
static_assert(offsetof(BrisaUnitRecord, cpuProgram) == 22);
static_assert(offsetof(BrisaUnitRecord, intensityMin) == 40);
static_assert(offsetof(BrisaUnitRecord, remoconConnect) == 48);
static_assert(offsetof(BrisaUnitRecord, channelSwitch) == 50);
static_assert(offsetof(BrisaUnitRecord, channelIntensity) == 54);
static_assert(offsetof(BrisaUnitRecord, multiRef) == 70);
static_assert(offsetof(BrisaUnitRecord, remoconDisplay) == 86);
static_assert(offsetof(BrisaUnitRecord, syncMode) == 89);
static_assert(offsetof(BrisaUnitRecord, useType) == 93);
static_assert(offsetof(BrisaUnitRecord, remoconText) == 97);
static_assert(offsetof(BrisaUnitRecord, channelTable) == 129);

inline constexpr int kBrisaUnits = 3;
inline constexpr size_t kBrisaBlockSize = kBrisaUnits * sizeof(BrisaUnitRecord);
static_assert(kBrisaBlockSize == 5235);

inline constexpr const char* kBrisaMappingName = "_BRISA_SHAREDMEMORY_.FILE";
inline constexpr const char* kBrisaMutexName = "_BRISA_SHAREDMEMORY_.MUTEX";
inline constexpr const char* kBrisaFileName = "OrvelBrisaSim.bin";

// A unit as the record type starts it: usable range, no channel selected.
BrisaUnitRecord DefaultBrisaUnit();

class CBrisaSimStore {
 public:
  CBrisaSimStore();
  ~CBrisaSimStore();
  CBrisaSimStore(const CBrisaSimStore&) = delete;
  CBrisaSimStore& operator=(const CBrisaSimStore&) = delete;

  // 1 created (and filled from the file), 0 opened, -1 failed.
  int OpenSharedMemory(bool openOnly = false);
  void CloseSharedMemory();
  bool IsOpen() const { return view_ != nullptr; }

  void LoadFile(int unit = -1);
  void SaveFile(int unit = -1);
  bool GetOwnUnit(int unit, BrisaUnitRecord* out) const;
  bool SetOwnUnit(int unit, const BrisaUnitRecord& in);
  void ReloadFromFile();
  void SaveFromShared();

  bool GetUnit(int unit, BrisaUnitRecord* out);
  bool SetUnit(int unit, const BrisaUnitRecord& in);
  uint32_t CheckUnitChanged(int unit, uint32_t remembered, uint32_t* current);
  void WaitUnlocked();

  void GetCpuVersion(int unit, char16_t* out);
  void SetCpuVersion(int unit, const char16_t* text);
  int32_t GetCpuCheckSum(int unit);
  void SetCpuCheckSum(int unit, int32_t v);
  void GetCpuProgram(int unit, char16_t* out);
  void SetCpuProgram(int unit, const char16_t* text);
  uint8_t GetRemoconConnect(int unit);
  void SetRemoconConnect(int unit, uint8_t v);
  uint8_t GetMicConnect(int unit);
  void SetMicConnect(int unit, uint8_t v);
  int32_t GetUseType(int unit);
  // The application type, counted as an identity change.
  void SetUseType(int unit, int32_t v);
  uint8_t GetSwitch(int unit, int channel);
  void SetSwitch(int unit, int channel, uint8_t v);
  void ToggleSwitch(int unit, int channel);
  void SetAllSwitches(int unit, uint8_t v);
  int32_t GetIntensity(int unit, int channel);
  void SetIntensity(int unit, int channel, int32_t v);
  void AddIntensity(int unit, int channel, int32_t step);
  void SetAllIntensities(int unit, int32_t v);
  int IsMultiSelect(int unit);
  void SetMultiSelect(int unit, bool on);
  void ResetUnitOutputs(int unit);
  uint8_t GetRemoconDisplay(int unit);
  void SetRemoconDisplay(int unit, uint8_t v);
  uint8_t GetBuzzer(int unit);
  void SetBuzzer(int unit, uint8_t v);
  uint8_t GetTriggerEnable(int unit);
  void SetTriggerEnable(int unit, uint8_t v);
  int32_t GetSyncMode(int unit);
  void SetSyncMode(int unit, int32_t v);
  void GetRemoconText(int unit, char16_t* out);
  void SetRemoconText(int unit, const char16_t* text);
  void GetChannelTable(int unit, int32_t* out404);
  void SetChannelTable(int unit, const int32_t* in404);
  void SetChannelTableEntry(int unit, int row, int entry, int32_t v);

  // The names the simulated body's commands use for the same operations.
  void SetChannelSwitch(int unit, int channel, int on) { SetSwitch(unit, channel, static_cast<uint8_t>(on)); }
  void SetAsyncMode(int unit, int mode) { SetSyncMode(unit, mode); }

  const std::string& FilePath() const { return path_; }
  void SetFilePath(const std::string& path) { path_ = path; }

  // How long any operation waits for the named mutex before giving up.
  static constexpr int kLockTimeoutMs = 10000;

 private:
  class Locked;
  BrisaUnitRecord* UnitInView(int unit) const;
  template <typename T, typename F>
  T Read(int unit, T fallback, F fn);
  template <typename F>
  void Write(int unit, F fn);
  bool Lock();
  void Unlock();
  void RegisterHolder(bool created);
  bool UnregisterHolder();

  BrisaUnitRecord own_[kBrisaUnits];
  std::string path_;
  platform::SharedSegment seg_;
  platform::NamedMutex mutex_;
  // The set-up program and the simulator: the last of them removes the mapping and its mutex.
  platform::ObjectUsers users_{"_BRISA_SHAREDMEMORY_"};
  uint8_t* view_ = nullptr;
  bool mutexOpen_ = false;
};

// Counts one of the three counters of a unit, each wrapping in its own width.
void CountChannels(BrisaUnitRecord& r);
void CountSettings(BrisaUnitRecord& r);
void CountIdentity(BrisaUnitRecord& r);
uint32_t ChangeWord(const BrisaUnitRecord& r);

}  // namespace ka7::simsetup
