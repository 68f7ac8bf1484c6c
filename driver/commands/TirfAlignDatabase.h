#pragma once
// The TIRF alignments a host measured, kept in one data file (a fixed 300,000-entry
// index, then 960-byte records at fixed places) and one point file per record,
// shared by every process of the user that loads the library. A named,
// process-shared, re-entrant mutex serialises them; the index lives in memory
// between Open and Close and is written back as one block when it changed.
#include "NamedMutex.h"
#include "RandomAccessFile.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace ka7::driver {

inline constexpr int kTirfIndexEntries = 300000;
inline constexpr int kTirfIndexEntrySize = 32;
inline constexpr size_t kTirfIndexBytes = size_t{kTirfIndexEntries} * kTirfIndexEntrySize;  // 9,600,000
inline constexpr int kTirfRecordSize = 960;
inline constexpr int kTirfFirstSlot = 2;
inline constexpr int kTirfLastSlot = 299997;
inline constexpr int kTirfNameUnits = 128;
inline constexpr int kTirfObjectiveUnits = 10;
inline constexpr int kTirfDateUnits = 32;
inline constexpr char kTirfDataFileName[] = "Ka7TIRData.bin";
inline constexpr char kTirfMutexName[] = "KA7_TIRFDB_0921.evt";
// How long a command waits for another process's database work before giving up.
inline constexpr int kTirfMutexWaitMs = 30000;

// Byte offsets of the record's fields.
namespace tirfrec {
inline constexpr int kName = 0, kNumber = 264, kObjective = 266, kWavelength = 288, kMagnification = 296,
                     kIndexUsed = 304, kCentreX = 312, kCentreY = 320, kRadius = 328, kSampleIndex = 336,
                     kCriticalAngle = 344, kFlag = 376, kDate = 378;
}

struct TirfIndexEntry {
  uint64_t hash = 0;
  uint8_t zero[12] = {};
  uint32_t slot = 0;
  uint32_t previous = 0;
  uint32_t next = 0;
};
static_assert(sizeof(TirfIndexEntry) == kTirfIndexEntrySize);

struct TirfPoint {
  double x, y;
};

// One alignment as the data file keeps it; the key is bytes 0-257 and 264-295.
struct TirfAlignRecord {
  std::array<uint8_t, kTirfRecordSize> bytes{};

  void SetName(const std::u16string& text);  // up to 128 units, the rest zero
  void SetObjective(const std::u16string& text);  // up to 10 units
  void SetDate(const std::u16string& text);  // up to 32 units
  std::u16string Name() const;
  std::u16string Objective() const;
  std::u16string Date() const;
  void SetNumber(int16_t v);
  int16_t Number() const;
  void SetFlag(int16_t v);
  int16_t Flag() const;
  void SetDouble(int offset, double v);
  double Double(int offset) const;
  // Only the key fields, everything else zero.
  TirfAlignRecord Key() const;
};

// The 32-bit FNV-1 hash (multiply, then XOR each byte).
uint32_t Fnv1Hash32(const uint8_t* data, size_t size);
// High half: FNV-1 of bytes 0-257; low half: FNV-1 of bytes 264-295.
uint64_t TirfAlignKeyHash(const TirfAlignRecord& record);
bool SameTirfKey(const TirfAlignRecord& a, const TirfAlignRecord& b);

class TirfAlignDatabase {
 public:
  // `folder` is the database folder, ending with "/"; created when missing at the first use.
  explicit TirfAlignDatabase(const std::string& folder, const std::string& mutexName = kTirfMutexName);
  ~TirfAlignDatabase();
  TirfAlignDatabase(const TirfAlignDatabase&) = delete;
  TirfAlignDatabase& operator=(const TirfAlignDatabase&) = delete;

  // Takes the mutex and opens the data file; true only when this call opened it.
  // The mutex stays held until Close.
  bool Open();
  // Writes a changed index back, closes the file and releases the mutex.
  void Close();
  // The index entry of the key (previous and next both 0 when there is none).
  TirfIndexEntry Find(const TirfAlignRecord& key, TirfAlignRecord* stored = nullptr);
  // The stored alignment of the key over `record`; its points when asked. False when
  // the database is not open or the alignment is not there.
  bool Load(TirfAlignRecord* record, std::vector<TirfPoint>* points);
  // The slot the record went to (2 or more), or -1.
  int Store(const TirfAlignRecord& record);
  // Unlinks the key's entry and deletes its point file; true when it was there.
  bool Remove(const TirfAlignRecord& key);
  // The slot's point file, replaced as a whole; false when it could not be written.
  bool WritePoints(int slot, const std::vector<TirfPoint>& points);
  // Moves the database to `<folder>/Ka7TIRF/`; a folder without a data file gets a new, empty one.
  // False (nothing changed) when the folder cannot be made or the data file not created.
  bool SetDataFolder(const std::string& folder);

  // Extra holds around a group of steps (re-entrant for the holder).
  bool Lock();
  void Unlock();

  std::string folder() const;
  std::string dataFile() const;
  std::string PointFile(int slot) const;
  bool isOpen() const { return file_.isOpen(); }
  // Bytes the index image takes: none before the first open.
  size_t IndexImageBytes() const { return image_.capacity(); }
  bool dirty() const { return dirty_; }
  // An index entry of the image (tests and the chain walk).
  TirfIndexEntry Entry(int n) const;

 private:
  void SetEntry(int n, const TirfIndexEntry& e);
  bool ReadRecord(uint32_t slot, TirfAlignRecord* out);
  void MendChain();
  bool Ready();

  std::string folder_, dataFile_, mutexName_;
  std::mutex readyLock_;
  bool dirty_ = false;
  std::vector<uint8_t> image_;
  platform::NamedMutex mutex_;
  platform::RandomAccessFile file_;
};

}  // namespace ka7::driver
