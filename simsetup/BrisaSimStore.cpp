/*
 * Keeps three unit records in step between three places: the private copies in own_, a shared
 * block reached through view_, and a file. LoadFile and SaveFile work on own_ alone, while
 * ReloadFromFile and SaveFromShared carry the records on to the block or fetch them from it. The
 * per-field accessors go through Read and Write, which do nothing until OpenSharedMemory has
 * succeeded and which hold the named mutex for one record at a time. Setters on the block also
 * move a counter in the record, so a poller can use CheckUnitChanged instead of comparing whole
 * records.
 */
#include "BrisaSimStore.h"

#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "FileOps.h"
#include "Folders.h"
#include "ModulePath.h"
#include "Process.h"
#include "SimUtil.h"

namespace ka7::simsetup {
namespace {

// POSIX segments outlive their processes, unlike the mapping this block stands
// in for. A small header in front of the block lists the processes that hold it,
// so that a block left behind by processes that have ended is refilled from the
// file, as a fresh block would be, and the last holder removes the name.
constexpr uint32_t kHeaderMagic = 0x42534B37;  // "7KSB"
// The table has to fit in front of the block: 8 bytes plus 16 holders of 24 bytes take 392 of the
// 512 header bytes, and 21 holders would be the limit.
constexpr int kMaxHolders = 16;

// One entry per process, not per store object: count says how often that process has the block
// open, and a count of 0 marks the entry as free.
struct Holder {
  int32_t pid;
  int32_t count;
  uint64_t startTime;
  uint64_t reserved;
};

struct SegmentHeader {
  uint32_t magic;
  uint32_t holderCount;
  Holder holders[kMaxHolders];
};

// The block starts at this fixed distance, so programs that share the segment must agree on it;
// the slack lets the header grow without moving the records.
constexpr size_t kHeaderSize = 512;
static_assert(sizeof(SegmentHeader) <= kHeaderSize);
constexpr size_t kSegmentSize = kHeaderSize + kBrisaBlockSize;

// The start time tells a live holder from a new process that reuses its id;
// an ended holder its parent has not collected yet has none.
bool HolderAlive(const Holder& h) {
  // A free entry has count 0, so it never reaches the process lookup.
  if (h.pid <= 0 || h.count <= 0) return false;
  const unsigned long long started = platform::ProcessStartTime(h.pid);
  return started != 0 && started == h.startTime;
}

SegmentHeader* HeaderOf(platform::SharedSegment& seg) { return static_cast<SegmentHeader*>(seg.data()); }

// The text fields of a record: `units` UTF-16 units at byte `offset`. Records
// are packed and the second and third units start at odd places, so the fields
// are copied byte-wise, never reached through a char16_t reference.
struct WideField {
  // The unit count includes the terminator, and it may not exceed 16, the size of the local
  // buffers in CopyWide and CopyWideOut.
  size_t offset, units;
};
constexpr WideField kCpuVersion{offsetof(BrisaUnitRecord, cpuVersion), 7};
constexpr WideField kCpuProgram{offsetof(BrisaUnitRecord, cpuProgram), 9};
constexpr WideField kRemoconText{offsetof(BrisaUnitRecord, remoconText), 16};

// Stores at most units - 1 characters and zeroes the rest of the field, so no tail of a longer
// earlier text remains. "V2.10" in the 7-unit field leaves two zero units; a null text empties the
// field.
void CopyWide(BrisaUnitRecord& r, WideField f, const char16_t* text) {
  char16_t field[16] = {};
  if (text)
    for (size_t i = 0; i + 1 < f.units && text[i]; ++i) field[i] = text[i];
  std::memcpy(reinterpret_cast<uint8_t*>(&r) + f.offset, field, f.units * sizeof(char16_t));
}

// The caller's buffer needs room for f.units units, terminator included.
void CopyWideOut(const BrisaUnitRecord& r, WideField f, char16_t* out) {
  char16_t field[16];
  std::memcpy(field, reinterpret_cast<const uint8_t*>(&r) + f.offset, f.units * sizeof(char16_t));
  size_t i = 0;
  for (; i < f.units && field[i]; ++i) out[i] = field[i];
  // A field with no zero in it gives up its last character: with 7 units, i ends at 7 and the
  // terminator goes to index 6.
  out[i < f.units ? i : f.units - 1] = 0;
}

// -1 means "no reference", since 0 is a possible intensity and IsMultiSelect tests for >= 0.
void ClearRefs(BrisaUnitRecord& r) {
  for (int c = 0; c < 4; ++c) r.multiRef[c] = -1;
}

// The limits come from the record itself, 0 to 100 by default. The 64-bit argument lets
// AddIntensity pass a sum that would not fit in 32 bits.
int32_t Clamp(const BrisaUnitRecord& r, int64_t v) {
  if (v < r.intensityMin) return r.intensityMin;
  if (v > r.intensityMax) return r.intensityMax;
  return static_cast<int32_t>(v);
}

// Channels count from 1 for callers, while the record's arrays count from 0; hence the channel - 1
// in the accessors.
bool ValidChannel(int channel) { return channel >= 1 && channel <= 4; }

}  // namespace

// The addition is done in int, and the cast back makes 65535 go to 0 here and 255 go to 0 in the
// two below. Callers hold the mutex when the record lies in the block.
void CountChannels(BrisaUnitRecord& r) { r.chgChannels = static_cast<uint16_t>(r.chgChannels + 1); }
void CountSettings(BrisaUnitRecord& r) { r.chgSettings = static_cast<uint8_t>(r.chgSettings + 1); }
void CountIdentity(BrisaUnitRecord& r) { r.chgIdentity = static_cast<uint8_t>(r.chgIdentity + 1); }

// Packs the counters into one comparable word: channels 5, settings 2 and identity 1 give
// 0x01020005. CheckUnitChanged takes it apart with the same layout.
uint32_t ChangeWord(const BrisaUnitRecord& r) {
  return static_cast<uint32_t>(r.chgChannels) | static_cast<uint32_t>(r.chgSettings) << 16 |
         static_cast<uint32_t>(r.chgIdentity) << 24;
}

BrisaUnitRecord DefaultBrisaUnit() {
  BrisaUnitRecord r;
  // Clears the fields not set below as well, among them the switches, the intensities and the
  // whole channel table.
  std::memset(&r, 0, sizeof r);
  CopyWide(r, kCpuVersion, u"V2.10");
  r.cpuCheckSum = 0xFFFF;
  CopyWide(r, kCpuProgram, u"Brisa");
  r.intensityMin = 0;
  r.intensityMax = 100;
  r.remoconConnect = 1;
  ClearRefs(r);
  r.remoconDisplay = 1;
  r.buzzer = 1;
  return r;
}

// Holds the named mutex for one operation; an abandoned mutex means a writer
// ended half-way: every unit's counters move on so that pollers read it again.
class CBrisaSimStore::Locked {
 public:
  explicit Locked(CBrisaSimStore& s) : s_(s), ok_(s.Lock()) {}
  // Unlocks only what this object locked; after a timeout the mutex belongs to someone else.
  ~Locked() {
    if (ok_) s_.Unlock();
  }
  bool ok() const { return ok_; }

 private:
  CBrisaSimStore& s_;
  bool ok_;
};

// Only prepares the private copies and the file path; neither the file nor the shared block is
// touched before a later call asks for it.
CBrisaSimStore::CBrisaSimStore() {
  // The record type's own start values; a new block begins from them when no
  // valid unit file exists.
  for (auto& r : own_) r = DefaultBrisaUnit();
  path_ = MakeProgramDataPath("\\Orvel\\Shared\\Data\\");
  if (path_.empty()) {
    path_ = platform::ExecutablePath();
    const size_t slash = path_.rfind('/');
    path_ = slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
  }
  path_ += kBrisaFileName;
}

CBrisaSimStore::~CBrisaSimStore() { CloseSharedMemory(); }

// Returns true only with the mutex held, so each true needs one Unlock. False means that no mutex
// is open, or that the wait timed out or failed.
bool CBrisaSimStore::Lock() {
  if (!mutexOpen_) return false;
  const auto st = mutex_.Lock(kLockTimeoutMs);
  if (st == platform::NamedMutex::Status::Abandoned) {
    // During OpenSharedMemory the first lock is taken before view_ is set, so there are no records
    // to count yet.
    if (view_) {
      for (int u = 0; u < kBrisaUnits; ++u) {
        BrisaUnitRecord* r = UnitInView(u);
        CountChannels(*r);
        CountSettings(*r);
        CountIdentity(*r);
      }
    }
    return true;
  }
  return st == platform::NamedMutex::Status::Acquired;
}

void CBrisaSimStore::Unlock() { mutex_.Unlock(); }

// Callers check the unit and view_ first. Records follow each other without gaps, at bytes 0, 1745
// and 3490 of the block, so a record can start at an odd address and must stay a packed type.
BrisaUnitRecord* CBrisaSimStore::UnitInView(int unit) const {
  return reinterpret_cast<BrisaUnitRecord*>(view_ + unit * sizeof(BrisaUnitRecord));
}

// Runs under the mutex, because other processes edit the same table. The header is wiped only for
// a new or abandoned block; otherwise it would erase the other holders.
void CBrisaSimStore::RegisterHolder(bool created) {
  SegmentHeader* h = HeaderOf(seg_);
  if (created) {
    std::memset(h, 0, kHeaderSize);
    h->magic = kHeaderMagic;
  }
  const int pid = static_cast<int>(::getpid());
  // Look for this process first: a second store in it raises the count instead of taking another
  // entry, so UnregisterHolder finds one entry to lower.
  for (Holder& e : h->holders) {
    if (e.pid == pid && e.count > 0) {
      ++e.count;
      return;
    }
  }
  for (Holder& e : h->holders) {
    if (e.count <= 0) {
      e.pid = pid;
      e.count = 1;
      e.startTime = platform::ProcessStartTime(pid);
      return;
    }
  }
}

// Drops one use by this process and tells whether a live holder remains. If the process had the
// block open twice, count goes from 2 to 1 and the entry still counts as live. Needs the mutex,
// like RegisterHolder.
bool CBrisaSimStore::UnregisterHolder() {
  SegmentHeader* h = HeaderOf(seg_);
  const int pid = static_cast<int>(::getpid());
  bool anyLeft = false;
  for (Holder& e : h->holders) {
    // The loop goes on after this entry, since the answer depends on the whole table.
    if (e.pid == pid && e.count > 0 && --e.count == 0) e.pid = 0;
    if (HolderAlive(e)) anyLeft = true;
  }
  return anyLeft;
}

// The mutex comes first, so that looking for the segment, judging whether it is abandoned, filling
// it and registering form one step for other processes. Calling it on an open store changes
// nothing and returns 0. The failure paths after locking unlock before CloseSharedMemory, which
// closes the mutex.
int CBrisaSimStore::OpenSharedMemory(bool openOnly) {
  if (view_) return 0;
  users_.Join();  // without a private runtime folder the mapping alone is removed, as before
  // An existing mutex is tried first; with openOnly set, a missing one ends the call and none is
  // made.
  if (mutex_.Open(kBrisaMutexName, false) != 0) {
    if (openOnly || mutex_.Open(kBrisaMutexName, true) != 0) return -1;
  }
  mutexOpen_ = true;
  if (!Lock()) {
    CloseSharedMemory();
    return -1;
  }
  const auto mode =
      openOnly ? platform::SharedSegment::Mode::OpenExisting : platform::SharedSegment::Mode::OpenOrCreate;
  if (seg_.Open(kBrisaMappingName, kSegmentSize, mode) != 0) {
    Unlock();
    CloseSharedMemory();
    return -1;
  }
  bool fresh = seg_.created();
  if (!fresh) {
    SegmentHeader* h = HeaderOf(seg_);
    bool live = false;
    // A segment without the magic number has no holder table to go by, so it is treated like one
    // whose holders have all ended.
    if (h->magic == kHeaderMagic) {
      for (Holder& e : h->holders) {
        // Clearing the entries of ended processes frees them for RegisterHolder.
        if (HolderAlive(e))
          live = true;
        else
          e = Holder{};
      }
    }
    if (!live) {
      // Left behind by processes that have ended: no such block exists any more.
      if (openOnly) {
        Unlock();
        CloseSharedMemory();
        return -1;
      }
      // From here an abandoned segment is handled like a new one, and the call returns 1 for it
      // too.
      fresh = true;
    }
  }
  // Set only once the block is accepted, because CloseSharedMemory takes a non-null view_ as a
  // sign that this store is registered.
  view_ = static_cast<uint8_t*>(seg_.data()) + kHeaderSize;
  int result = 0;
  if (fresh) {
    std::memset(view_, 0, kBrisaBlockSize);
    // Without a usable file own_ keeps its present values, the defaults unless they were changed
    // before, and the block starts from those.
    LoadFile(-1);
    for (int u = 0; u < kBrisaUnits; ++u) {
      // The mutex is already held here, so this nested lock needs a mutex that its owner can take
      // again.
      Locked again(*this);
      BrisaUnitRecord* r = UnitInView(u);
      std::memcpy(r, &own_[u], sizeof *r);
      // The copy brings the counters stored with the record; moving all three on makes them differ
      // from the loaded values.
      CountChannels(*r);
      CountSettings(*r);
      CountIdentity(*r);
    }
    result = 1;
  }
  // Registered before the unlock, so the next opener finds a live holder and does not refill the
  // block.
  RegisterHolder(fresh);
  Unlock();
  return result;
}

// Also cleans up after a failed open: view_ is then null and the holder table is left alone. The
// entry has to go while the segment is still mapped and the mutex still open.
void CBrisaSimStore::CloseSharedMemory() {
  if (view_ && Lock()) {
    // With users_ joined, removing the names is left to Leave below; otherwise the holder table
    // decides, and only the segment name is removed.
    if (!UnregisterHolder() && !users_.joined()) platform::SharedSegment::Unlink(kBrisaMappingName);
    Unlock();
  }
  view_ = nullptr;
  seg_.Close();
  mutex_.Close();
  mutexOpen_ = false;
  users_.Leave([] {
    platform::SharedSegment::Unlink(kBrisaMappingName);
    platform::SharedSegment::Unlink(kBrisaMutexName);
  });
}

// Fills own_ only; the block changes when SetUnit or a fresh open copies it over. A unit outside 0
// to 2 means all three, while unit 1 takes bytes 1745 to 3489.
void CBrisaSimStore::LoadFile(int unit) {
  // A file of another size has another layout, so it is ignored and own_ stays as it was.
  if (platform::RegularFileSize(path_) != static_cast<int64_t>(kBrisaBlockSize)) return;
  std::string bytes;
  // The size is checked again on the bytes read, as the file may change between the two calls.
  if (!platform::ReadFileBytes(path_, &bytes, kBrisaBlockSize) || bytes.size() != kBrisaBlockSize) return;
  for (int u = 0; u < kBrisaUnits; ++u)
    if (unit < 0 || unit > 2 || unit == u)
      std::memcpy(&own_[u], bytes.data() + u * sizeof(BrisaUnitRecord), sizeof(BrisaUnitRecord));
}

// For a single unit the file is read back and just that record replaced, so the other two keep
// what the file holds, not what own_ holds. If the file is missing or has the wrong size, all
// three records are written from own_.
void CBrisaSimStore::SaveFile(int unit) {
  std::string bytes;
  if (unit >= 0 && unit <= 2 && platform::RegularFileSize(path_) == static_cast<int64_t>(kBrisaBlockSize) &&
      platform::ReadFileBytes(path_, &bytes, kBrisaBlockSize) && bytes.size() == kBrisaBlockSize) {
    std::memcpy(bytes.data() + unit * sizeof(BrisaUnitRecord), &own_[unit], sizeof(BrisaUnitRecord));
  } else {
    // own_ can be written as one run of bytes because the packed records have no padding between
    // them.
    bytes.assign(reinterpret_cast<const char*>(own_), kBrisaBlockSize);
  }
  // A missing folder is made, so that a first save is not lost.
  const size_t slash = path_.find_last_of('/');
  // A slash at position 0 is the root folder, which needs no making.
  if (slash != std::string::npos && slash > 0) platform::MakeDirs(path_.substr(0, slash));
  platform::WriteFileAtomic(path_, bytes.data(), bytes.size());
}

bool CBrisaSimStore::GetOwnUnit(int unit, BrisaUnitRecord* out) const {
  if (unit < 0 || unit > 2 || !out) return false;
  *out = own_[unit];
  return true;
}

// Changes the private copy alone: the block needs SetUnit and the file needs SaveFile.
bool CBrisaSimStore::SetOwnUnit(int unit, const BrisaUnitRecord& in) {
  if (unit < 0 || unit > 2) return false;
  own_[unit] = in;
  return true;
}

// Without a valid file this publishes the current own_ values; without an open block it only
// refreshes own_.
void CBrisaSimStore::ReloadFromFile() {
  LoadFile(-1);
  for (int u = 0; u < kBrisaUnits; ++u) SetUnit(u, own_[u]);
}

// Locks once per unit and writes the file after the last unlock, so other processes don't wait for
// the disk. The three records may therefore come from slightly different moments.
void CBrisaSimStore::SaveFromShared() {
  if (!view_) return;
  for (int u = 0; u < kBrisaUnits; ++u) {
    Locked l(*this);
    // Leaves before SaveFile, so a lock timeout does not touch the file.
    if (!l.ok()) return;
    std::memcpy(&own_[u], UnitInView(u), sizeof(BrisaUnitRecord));
  }
  SaveFile(-1);
}

bool CBrisaSimStore::GetUnit(int unit, BrisaUnitRecord* out) {
  if (unit < 0 || unit > 2 || !out || !view_) return false;
  Locked l(*this);
  if (!l.ok()) return false;
  std::memcpy(out, UnitInView(unit), sizeof *out);
  return true;
}

bool CBrisaSimStore::SetUnit(int unit, const BrisaUnitRecord& in) {
  if (unit < 0 || unit > 2 || !view_) return false;
  Locked l(*this);
  if (!l.ok()) return false;
  BrisaUnitRecord* r = UnitInView(unit);
  std::memcpy(r, &in, sizeof in);
  // The counters arrive with the caller's record and go up from there: a record read with a count
  // of 7 and written back ends at 8.
  CountChannels(*r);
  CountSettings(*r);
  CountIdentity(*r);
  return true;
}

// Returns a mask with all bits of each changed counter set. With 0x01020005 remembered and
// 0x01030005 found, the result is 0x00FF0000. The test is for difference, not for greater, so a
// counter that wrapped still shows. If the unit can't be read, the result is 0 and *current is
// left alone; otherwise the caller keeps *current for the next poll.
uint32_t CBrisaSimStore::CheckUnitChanged(int unit, uint32_t remembered, uint32_t* current) {
  BrisaUnitRecord r;
  if (unit < 0 || unit > 2 || !GetUnit(unit, &r)) return 0;
  const uint32_t word = ChangeWord(r);
  if (current) *current = word;
  uint32_t mask = 0;
  if ((word & 0xFFFF) != (remembered & 0xFFFF)) mask |= 0x0000FFFF;
  if ((word & 0x00FF0000) != (remembered & 0x00FF0000)) mask |= 0x00FF0000;
  if ((word & 0xFF000000) != (remembered & 0xFF000000)) mask |= 0xFF000000;
  return mask;
}

// Takes and releases the mutex at once, so it returns when the present owner is done or the
// timeout has passed.
void CBrisaSimStore::WaitUnlocked() { Locked l(*this); }

// One locked read or write of a unit in the block; nothing happens without a block.
template <typename T, typename F>
T CBrisaSimStore::Read(int unit, T fallback, F fn) {
  // A wrong unit, a closed block and a lock timeout all give the fallback, which the getters set
  // to 0; a caller can't tell it from a stored 0.
  if (unit < 0 || unit > 2 || !view_) return fallback;
  Locked l(*this);
  if (!l.ok()) return fallback;
  return static_cast<T>(fn(*UnitInView(unit)));
}

template <typename F>
void CBrisaSimStore::Write(int unit, F fn) {
  if (unit < 0 || unit > 2 || !view_) return;
  Locked l(*this);
  if (!l.ok()) return;
  // fn runs under the mutex and has to move the matching counter itself; Write does not count,
  // which lets the text and table getters use it for plain reads.
  fn(*UnitInView(unit));
}

// Goes through Write because the text leaves through a pointer, not a return value. out needs 7
// units and stays untouched if the block can't be read.
void CBrisaSimStore::GetCpuVersion(int unit, char16_t* out) {
  if (!out) return;
  Write(unit, [&](BrisaUnitRecord& r) { CopyWideOut(r, kCpuVersion, out); });
}
// Keeps at most 6 characters.
void CBrisaSimStore::SetCpuVersion(int unit, const char16_t* text) {
  Write(unit, [&](BrisaUnitRecord& r) {
    CopyWide(r, kCpuVersion, text);
    CountIdentity(r);
  });
}
int32_t CBrisaSimStore::GetCpuCheckSum(int unit) {
  return Read(unit, 0, [&](const BrisaUnitRecord& r) { return r.cpuCheckSum; });
}
void CBrisaSimStore::SetCpuCheckSum(int unit, int32_t v) {
  Write(unit, [&](BrisaUnitRecord& r) {
    r.cpuCheckSum = v;
    CountIdentity(r);
  });
}
// out needs 9 units here.
void CBrisaSimStore::GetCpuProgram(int unit, char16_t* out) {
  if (!out) return;
  Write(unit, [&](BrisaUnitRecord& r) { CopyWideOut(r, kCpuProgram, out); });
}
void CBrisaSimStore::SetCpuProgram(int unit, const char16_t* text) {
  Write(unit, [&](BrisaUnitRecord& r) {
    CopyWide(r, kCpuProgram, text);
    CountIdentity(r);
  });
}
uint8_t CBrisaSimStore::GetRemoconConnect(int unit) {
  return Read(unit, 0, [&](const BrisaUnitRecord& r) { return r.remoconConnect; });
}
void CBrisaSimStore::SetRemoconConnect(int unit, uint8_t v) {
  Write(unit, [&](BrisaUnitRecord& r) {
    r.remoconConnect = v;
    CountIdentity(r);
  });
}
uint8_t CBrisaSimStore::GetMicConnect(int unit) {
  return Read(unit, 0, [&](const BrisaUnitRecord& r) { return r.micConnect; });
}
void CBrisaSimStore::SetMicConnect(int unit, uint8_t v) {
  Write(unit, [&](BrisaUnitRecord& r) {
    r.micConnect = v;
    CountIdentity(r);
  });
}
int32_t CBrisaSimStore::GetUseType(int unit) {
  return Read(unit, 0, [&](const BrisaUnitRecord& r) { return r.useType; });
}

uint8_t CBrisaSimStore::GetSwitch(int unit, int channel) {
  if (!ValidChannel(channel)) return 0;
  return Read(unit, 0, [&](const BrisaUnitRecord& r) { return r.channelSwitch[channel - 1]; });
}
void CBrisaSimStore::SetSwitch(int unit, int channel, uint8_t v) {
  if (!ValidChannel(channel)) return;
  Write(unit, [&](BrisaUnitRecord& r) {
    r.channelSwitch[channel - 1] = v;
    // Setting a switch directly ends a multi-select, whose references were taken from the earlier
    // switch states.
    ClearRefs(r);
    CountChannels(r);
  });
}
void CBrisaSimStore::ToggleSwitch(int unit, int channel) {
  if (!ValidChannel(channel)) return;
  Write(unit, [&](BrisaUnitRecord& r) {
    // Any value other than 0 counts as on and becomes 0.
    r.channelSwitch[channel - 1] = r.channelSwitch[channel - 1] == 0 ? 1 : 0;
    ClearRefs(r);
    CountChannels(r);
  });
}
void CBrisaSimStore::SetAllSwitches(int unit, uint8_t v) {
  Write(unit, [&](BrisaUnitRecord& r) {
    for (int c = 0; c < 4; ++c) r.channelSwitch[c] = v;
    ClearRefs(r);
    CountChannels(r);
  });
}
int32_t CBrisaSimStore::GetIntensity(int unit, int channel) {
  if (!ValidChannel(channel)) return 0;
  return Read(unit, 0, [&](const BrisaUnitRecord& r) { return r.channelIntensity[channel - 1]; });
}
void CBrisaSimStore::SetIntensity(int unit, int channel, int32_t v) {
  if (!ValidChannel(channel)) return;
  Write(unit, [&](BrisaUnitRecord& r) {
    r.channelIntensity[channel - 1] = Clamp(r, v);
    CountChannels(r);
  });
}
void CBrisaSimStore::AddIntensity(int unit, int channel, int32_t step) {
  if (!ValidChannel(channel)) return;
  Write(unit, [&](BrisaUnitRecord& r) {
    // With the default range, 95 plus a step of 10 gives 105 and is stored as 100. The references
    // stay, so a multi-select survives the step.
    r.channelIntensity[channel - 1] = Clamp(r, static_cast<int64_t>(r.channelIntensity[channel - 1]) + step);
    CountChannels(r);
  });
}
void CBrisaSimStore::SetAllIntensities(int unit, int32_t v) {
  Write(unit, [&](BrisaUnitRecord& r) {
    for (int c = 0; c < 4; ++c) r.channelIntensity[c] = v;
    CountChannels(r);
  });
}
int CBrisaSimStore::IsMultiSelect(int unit) {
  return Read(unit, 0, [&](const BrisaUnitRecord& r) {
    return (r.multiRef[0] >= 0 || r.multiRef[1] >= 0 || r.multiRef[2] >= 0 || r.multiRef[3] >= 0) ? 1 : 0;
  });
}
void CBrisaSimStore::SetMultiSelect(int unit, bool on) {
  Write(unit, [&](BrisaUnitRecord& r) {
    // Records the present intensity of each channel that is on. Switches 1, 0, 1, 0 with
    // intensities 30, 50, 70, 0 give 30, -1, 70, -1. With no channel on, IsMultiSelect still
    // reports 0.
    for (int c = 0; c < 4; ++c) r.multiRef[c] = (on && r.channelSwitch[c]) ? r.channelIntensity[c] : -1;
    CountChannels(r);
  });
}
// Turns all four channels off and ends a multi-select in one locked step, so pollers see a single
// change; settings, texts and the channel table stay.
void CBrisaSimStore::ResetUnitOutputs(int unit) {
  Write(unit, [&](BrisaUnitRecord& r) {
    for (int c = 0; c < 4; ++c) {
      r.channelSwitch[c] = 0;
      r.channelIntensity[c] = 0;
      r.multiRef[c] = -1;
    }
    CountChannels(r);
  });
}
uint8_t CBrisaSimStore::GetRemoconDisplay(int unit) {
  return Read(unit, 0, [&](const BrisaUnitRecord& r) { return r.remoconDisplay; });
}
void CBrisaSimStore::SetRemoconDisplay(int unit, uint8_t v) {
  Write(unit, [&](BrisaUnitRecord& r) {
    r.remoconDisplay = v;
    CountSettings(r);
  });
}
uint8_t CBrisaSimStore::GetBuzzer(int unit) {
  return Read(unit, 0, [&](const BrisaUnitRecord& r) { return r.buzzer; });
}
void CBrisaSimStore::SetBuzzer(int unit, uint8_t v) {
  Write(unit, [&](BrisaUnitRecord& r) {
    r.buzzer = v;
    CountSettings(r);
  });
}
uint8_t CBrisaSimStore::GetTriggerEnable(int unit) {
  return Read(unit, 0, [&](const BrisaUnitRecord& r) { return r.triggerEnable; });
}
void CBrisaSimStore::SetTriggerEnable(int unit, uint8_t v) {
  Write(unit, [&](BrisaUnitRecord& r) {
    r.triggerEnable = v;
    // Ends a multi-select as well, but only the settings counter tells pollers about it;
    // SetSyncMode does the same.
    ClearRefs(r);
    CountSettings(r);
  });
}
int32_t CBrisaSimStore::GetSyncMode(int unit) {
  return Read(unit, 0, [&](const BrisaUnitRecord& r) { return r.syncMode; });
}
void CBrisaSimStore::SetUseType(int unit, int32_t v) {
  Write(unit, [&](BrisaUnitRecord& r) {
    r.useType = v;
    CountIdentity(r);
  });
}
void CBrisaSimStore::SetSyncMode(int unit, int32_t v) {
  Write(unit, [&](BrisaUnitRecord& r) {
    r.syncMode = v;
    ClearRefs(r);
    CountSettings(r);
  });
}
void CBrisaSimStore::GetRemoconText(int unit, char16_t* out) {
  if (!out) return;
  Write(unit, [&](BrisaUnitRecord& r) { CopyWideOut(r, kRemoconText, out); });
}
// Keeps at most 15 characters.
void CBrisaSimStore::SetRemoconText(int unit, const char16_t* text) {
  Write(unit, [&](BrisaUnitRecord& r) {
    CopyWide(r, kRemoconText, text);
    CountSettings(r);
  });
}
// The buffer must hold 404 values, 4 rows of 101, copied row after row.
void CBrisaSimStore::GetChannelTable(int unit, int32_t* out404) {
  if (!out404) return;
  Write(unit, [&](BrisaUnitRecord& r) { std::memcpy(out404, r.channelTable, sizeof r.channelTable); });
}
void CBrisaSimStore::SetChannelTable(int unit, const int32_t* in404) {
  if (!in404) return;
  Write(unit, [&](BrisaUnitRecord& r) {
    std::memcpy(r.channelTable, in404, sizeof r.channelTable);
    CountSettings(r);
  });
}
void CBrisaSimStore::SetChannelTableEntry(int unit, int row, int entry, int32_t v) {
  // Entries run from 0 to 100 inclusive, which is why a row has 101 of them.
  if (row < 0 || row > 3 || entry < 0 || entry > 100) return;
  Write(unit, [&](BrisaUnitRecord& r) {
    r.channelTable[row][entry] = v;
    CountSettings(r);
  });
}

}  // namespace ka7::simsetup
