#pragma once
// CKa7SimData: the one data store of the simulated body. The settings image and
// the live state keep their exact byte layouts (SimLayout.h); every int32 field
// is read and written as an atomic word, and text fields and whole-block copies
// go through BlockLock, so request workers, the status thread and the window may
// use the store at the same time without data races.
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "BrisaSimStore.h"
#include "Event.h"
#include "SimClock.h"
#include "SimLayout.h"

namespace ka7::sim {

// What the window object exposes to the store: a place to post its two messages.
class ISimWindowSink {
 public:
  virtual ~ISimWindowSink() = default;
  virtual void PostMessage(uint32_t message) = 0;
};

// Controller types of the bodies, as GetControllerType reports them.
inline constexpr int kBodyE = 11, kBodyA = 13, kBodyU = 14;

inline constexpr uint32_t kStatusChangedMsg = 2024;
inline constexpr uint32_t kRefreshAllMsg = 2025;

// A block of int32 words with the layout of one of the two areas.
template <size_t N>
class WordBlock {
 public:
  WordBlock() { Clear(); }
  int32_t Get(int off) const { return Ref(off).load(std::memory_order_relaxed); }
  void Set(int off, int32_t v) { Ref(off).store(v, std::memory_order_relaxed); }
  int32_t Add(int off, int32_t d) { return Ref(off).fetch_add(d, std::memory_order_relaxed) + d; }
  // Decrements a positive count; false when it was not above 0.
  bool TakeOne(int off);
  bool CompareExchange(int off, int32_t expected, int32_t desired);
  void Clear();
  // Byte copies, word by word: a concurrent atomic store of a field is never torn.
  void CopyOut(size_t off, uint8_t* dst, size_t n) const;
  void CopyIn(size_t off, const uint8_t* src, size_t n);
  uint8_t Byte(size_t off) const;
  void SetByte(size_t off, uint8_t v);

 private:
  std::atomic_ref<int32_t> Ref(int off) const { return std::atomic_ref<int32_t>(words_[static_cast<size_t>(off) / 4]); }
  mutable int32_t words_[N / 4];
  static_assert(std::atomic_ref<int32_t>::is_always_lock_free);
};

class CKa7SimData {
 public:
  CKa7SimData();
  ~CKa7SimData();
  CKa7SimData(const CKa7SimData&) = delete;
  CKa7SimData& operator=(const CKa7SimData&) = delete;

  // --- fields ---
  int32_t Img(int off) const { return image_.Get(off); }
  void SetImg(int off, int32_t v) { image_.Set(off, v); }
  int32_t Live(int off) const { return live_.Get(off); }
  void SetLive(int off, int32_t v) { live_.Set(off, v); }
  // A zero-terminated text of at most width - 1 bytes in the image.
  std::string ImgText(int off, int width) const;
  void SetImgText(int off, int width, const std::string& text);
  void CopyImage(uint8_t* dst) const;
  void LoadImage(const uint8_t* src, size_t n);
  void CopyLive(size_t off, uint8_t* dst, size_t n) const;
  void LoadLive(size_t off, const uint8_t* src, size_t n);
  void ZeroImage();
  void ImgBytes(int off, uint8_t* dst, size_t n) const;
  void SetImgBytes(int off, const uint8_t* src, size_t n);
  // Clears the no-response flag; true when it was set.
  bool TakeNoResponse();
  // Decrements the injected error count when positive.
  bool TakeInjectedError() { return image_.TakeOne(img::InjectErrorCount); }

  std::atomic<int32_t> ControllerType{kBodyE};
  std::atomic<int32_t> IsAvailable{1};
  std::atomic<int32_t> SettingsLoaded{0};
  std::atomic<int32_t> SimulateIOTrigger{1};
  std::atomic<int32_t> XSettlePending{0};
  std::atomic<ISimWindowSink*> WindowHandle{nullptr};
  std::atomic<uint32_t> StatusChangedMsg{0};
  std::atomic<uint32_t> RefreshAllMsg{0};
  // Set while the log replay window is shown.
  std::atomic<int32_t> SimulationMode{0};
  // A slow stage, to try a body at work (ini key Sim_StageTravelRate of
  // ---STAGE_CONTROL---, read only): the X and Y stage travel this many stage
  // units (0.1 um) a second. 0, the default: a move takes its fixed 150 ms.
  std::atomic<int32_t> StageTravelRate{0};

  platform::Event PageRequestEvent[4];
  platform::Event ChangeEvent;
  platform::Event StopEvent;
  std::recursive_mutex StoreLock;
  simsetup::CBrisaSimStore Brisa;

  // Every pause and time read of the simulated body (fake time in tests).
  SimClock Clock;
  void Sleep(int ms) { Clock.Sleep(ms); }
  uint32_t TickMs() const { return Clock.NowMs(); }

  // --- operations ---
  void SetDefaults();
  void ResetStatus();
  void MarkChangedGr1(int group, int bit, bool both);
  void ClearChangedGr1(int group, int bit);
  void MarkChangedGr2(int group, int bit, bool both);
  void ClearChangedGr2(int group, int bit);
  void SignalChange(bool refresh);
  void RotateNosepiece(int position);
  void EscapeZ(bool on);

  // Settings files.
  std::string GetSettingsFolder();
  std::string IniPath() { return GetSettingsFolder() + "Ka7Simulator.ini"; }
  std::string BinPath() { return GetSettingsFolder() + "Ka7Simulator.bin"; }
  void DiscardStaleSettings();
  void LoadSettings();
  // The same from another pair of files (the per-type copies), leaving the main pair alone.
  void LoadSettingsFrom(const std::string& iniPath, const std::string& binPath);
  void SaveSettings();
  void ReadStatusSections();
  void WriteStatusSections();
  void WriteManualUnits();
  void DeleteSettingsFiles();
  void DestroySaving();

  // Status pages.
  // Builds the four pages under StoreLock, then pauses as a body's build takes
  // its time (the pause holds no lock).
  void BuildStatusPages(uint8_t pages[256]);
  // The build alone, without the pause.
  void ComposeStatusPages(uint8_t pages[256]);
  static constexpr int kPageBuildPauseMs = 10;
  int WaitStatusPage(uint8_t page[64]);
  void ApplyStatusPage(const uint8_t page[64]);
  void NormalizeZlkStatus();
  void GetLastPages(uint8_t out[256]);
  // Builds the current pages straight into the last handed-out ones (at connect).
  void PrimeLastPages();

  // The main firmware number V: the version text of unit 0 after its first character, times 100.
  int MainFirmwareNumber() const;

 private:
  class IniDoc;
  void ReadControlSections(IniDoc& ini);
  void ReadStatusSectionsFrom(IniDoc& ini);
  void WriteStatusSectionsTo(IniDoc& ini);
  void WriteManualUnitsTo(IniDoc& ini);
  void ReadOpticalNames(IniDoc& ini);
  void WriteOpticalNames(IniDoc& ini);
  void ReadLan(IniDoc& ini);
  void WriteLan(IniDoc& ini);
  void ReadUnitVersions(IniDoc& ini);
  void WriteUnitVersions(IniDoc& ini);
  void SetAsideBadImage(const std::string& bin, int64_t size);
  int Clamp(int off, int n);
  int ClampAcc(int off, int n) { return Clamp(off, n); }
  void PostWindow(uint32_t message);

  // An address of the LAN section the load refused, with the octets it left:
  // while they stand, the save writes the text back as it came.
  struct RefusedLanAddress {
    std::string text;
    int32_t octets[4] = {};
  };
  static constexpr size_t kLanAddresses = 3;  // IP_address, Subnet_mask, Gateway_address
  RefusedLanAddress refusedLan_[kLanAddresses];

  WordBlock<kSettingsImageSize> image_;
  WordBlock<kLiveStateSize> live_;
  uint8_t lastPages_[256] = {};
  mutable std::mutex blockLock_;  // texts and whole-block copies
  std::mutex folderLock_;
  std::string settingsFolder_;
};

// The library's file version text; 0 when there is none (no library beside the host).
int GetSimulatorVersion(char* out);

// The temporary state file of command FFFF: in the user's private runtime folder.
std::string TempStateFilePath();

// Log line of the simulator (its message boxes and refusals).
void SimLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void SimLogV(const char* fmt, va_list ap) __attribute__((format(printf, 1, 0)));
// Where the lines go besides standard error: the log of the process that
// loaded the body (the server's), so that its hosts read them there. Null: none.
void SetSimLogSink(void (*sink)(const char* line));

}  // namespace ka7::sim
