/*
 * Keeps TIRF alignment records in one data file that starts with an index, and the points of each
 * record in a file of their own. The index is a table of entries linked both ways: entry 0 leads
 * to the first record, entry 1 names the last, and a next of 1 ends the chain. Open takes the
 * shared mutex, reads the index into memory and mends it; Close writes it back if it changed and
 * releases the mutex. Load, Store and Remove refuse to work outside that span. They lock again
 * inside it, so the mutex has to be recursive and each Lock needs its own Unlock.
 */
#include "TirfAlignDatabase.h"

#include <new>

#include "FileOps.h"
#include "Folders.h"
#include "Logger.h"

#include <cstdio>
#include <cstring>

namespace ka7::driver {
namespace {

constexpr const char* kWho = "TirfAlignDatabase";
// Bytes 258 to 263 belong to neither part, so records that differ only there or after byte 295
// count as the same alignment.
constexpr int kKeyPart1 = 258;       // bytes 0-257
constexpr int kKeyPart2From = 264;   // bytes 264-295
constexpr int kKeyPart2Size = 32;

// Places are counted from the start of the file in steps of one record: slot 2 lies at 10002 times
// kTirfRecordSize. Changing this would lose the records of existing files.
uint64_t RecordPlace(uint32_t slot) { return (uint64_t{10000} + slot) * kTirfRecordSize; }

// The whole field is cleared first, so equal texts give equal bytes whatever the field held
// before; keys are hashed and compared as bytes. A text that fills the field has no terminator.
void PutText(std::array<uint8_t, kTirfRecordSize>& bytes, int offset, int units, const std::u16string& text) {
  std::memset(bytes.data() + offset, 0, static_cast<size_t>(units) * 2);
  for (int i = 0; i < units && i < static_cast<int>(text.size()) && text[i] != 0; ++i)
    std::memcpy(bytes.data() + offset + 2 * i, &text[i], 2);
}

// Stops at the first zero or at the field's end, so a text that fills its field is read
// completely.
std::u16string GetText(const std::array<uint8_t, kTirfRecordSize>& bytes, int offset, int units) {
  std::u16string r;
  for (int i = 0; i < units; ++i) {
    char16_t c;
    std::memcpy(&c, bytes.data() + offset + 2 * i, 2);
    if (c == 0) break;
    r += c;
  }
  return r;
}

}  // namespace

void TirfAlignRecord::SetName(const std::u16string& text) { PutText(bytes, tirfrec::kName, kTirfNameUnits, text); }
void TirfAlignRecord::SetObjective(const std::u16string& text) {
  PutText(bytes, tirfrec::kObjective, kTirfObjectiveUnits, text);
}
void TirfAlignRecord::SetDate(const std::u16string& text) { PutText(bytes, tirfrec::kDate, kTirfDateUnits, text); }
std::u16string TirfAlignRecord::Name() const { return GetText(bytes, tirfrec::kName, kTirfNameUnits); }
std::u16string TirfAlignRecord::Objective() const { return GetText(bytes, tirfrec::kObjective, kTirfObjectiveUnits); }
std::u16string TirfAlignRecord::Date() const { return GetText(bytes, tirfrec::kDate, kTirfDateUnits); }
void TirfAlignRecord::SetNumber(int16_t v) { std::memcpy(bytes.data() + tirfrec::kNumber, &v, 2); }
int16_t TirfAlignRecord::Number() const {
  int16_t v;
  std::memcpy(&v, bytes.data() + tirfrec::kNumber, 2);
  return v;
}
void TirfAlignRecord::SetFlag(int16_t v) { std::memcpy(bytes.data() + tirfrec::kFlag, &v, 2); }
int16_t TirfAlignRecord::Flag() const {
  int16_t v;
  std::memcpy(&v, bytes.data() + tirfrec::kFlag, 2);
  return v;
}
// The offset is not checked; the caller must leave 8 bytes before the end of the record. Copying
// bytes also allows offsets that are not aligned for a double.
void TirfAlignRecord::SetDouble(int offset, double v) { std::memcpy(bytes.data() + offset, &v, 8); }
double TirfAlignRecord::Double(int offset) const {
  double v;
  std::memcpy(&v, bytes.data() + offset, 8);
  return v;
}
// Copies just the bytes that TirfAlignKeyHash and SameTirfKey look at, so the copy finds the same
// entry as the full record.
TirfAlignRecord TirfAlignRecord::Key() const {
  TirfAlignRecord k;
  std::memcpy(k.bytes.data(), bytes.data(), kKeyPart1);
  std::memcpy(k.bytes.data() + kKeyPart2From, bytes.data() + kKeyPart2From, kKeyPart2Size);
  return k;
}

// FNV-1 multiplies before it mixes in the byte; FNV-1a does it the other way round. The hashes are
// stored in the index, so swapping the two steps would make existing entries impossible to find.
uint32_t Fnv1Hash32(const uint8_t* data, size_t size) {
  uint32_t h = 0x811C9DC5u;
  for (size_t i = 0; i < size; ++i) {
    h *= 16777619u;
    h ^= data[i];
  }
  return h;
}

// The first key part fills the upper 32 bits and the second the lower 32.
uint64_t TirfAlignKeyHash(const TirfAlignRecord& record) {
  const uint64_t high = Fnv1Hash32(record.bytes.data(), kKeyPart1);
  const uint64_t low = Fnv1Hash32(record.bytes.data() + kKeyPart2From, kKeyPart2Size);
  return high << 32 | low;
}

bool SameTirfKey(const TirfAlignRecord& a, const TirfAlignRecord& b) {
  return std::memcmp(a.bytes.data(), b.bytes.data(), kKeyPart1) == 0 &&
         std::memcmp(a.bytes.data() + kKeyPart2From, b.bytes.data() + kKeyPart2From, kKeyPart2Size) == 0;
}

// The folder must end with a slash, because file names are appended to it directly.
TirfAlignDatabase::TirfAlignDatabase(const std::string& folder, const std::string& mutexName)
    : folder_(folder), dataFile_(folder + kTirfDataFileName), mutexName_(mutexName) {}

TirfAlignDatabase::~TirfAlignDatabase() {
  // The index has to be written and the lock released while the mutex still exists.
  Close();
  mutex_.Close();
}

// The folder and the shared mutex are made at the first use, not when the device
// object is built: a device object that never serves a TIRF command touches nothing.
bool TirfAlignDatabase::Ready() {
  // Keeps two threads from opening the mutex at the same time.
  std::lock_guard<std::mutex> lock(readyLock_);
  if (mutex_.valid()) return true;
  // A failure is only logged here; it shows again when the data file cannot be opened.
  if (!platform::MakeDirs(folder_)) log::Logger().Printf(-1, "%s: cannot make the folder %s.", kWho, folder_.c_str());
  if (const int err = mutex_.Open(mutexName_, true); err != 0) {
    log::Logger().Printf(-1, "%s: cannot open the mutex %s (errno %d).", kWho, mutexName_.c_str(), err);
    return false;
  }
  return true;
}

bool TirfAlignDatabase::Lock() {
  if (!Ready()) return false;
  const auto s = mutex_.Lock(kTirfMutexWaitMs);
  if (s == platform::NamedMutex::Status::Abandoned) {
    // A process died inside: the file keeps the index of its last Close, and a
    // record written after that is unreachable, which is consistent.
    log::Logger().Printf(1, "%s: the database mutex was left by a process that ended; carrying on.", kWho);
    return true;
  }
  if (s != platform::NamedMutex::Status::Acquired) {
    log::Logger().Printf(-1, "%s: the database stayed busy for %d ms; refused.", kWho, kTirfMutexWaitMs);
    return false;
  }
  return true;
}

void TirfAlignDatabase::Unlock() { mutex_.Unlock(); }

// After success the mutex stays held until Close. False means either a failure or that the
// database was open already; Find tells the two apart through file_.
bool TirfAlignDatabase::Open() {
  // The 9.6 MB index image is made at the first open: every host's device
  // object has a database, and zeroing it there slowed every host's first call.
  if (image_.size() != kTirfIndexBytes) {
    try {
      image_.assign(kTirfIndexBytes, 0);
    } catch (const std::bad_alloc&) {
      log::Logger().Printf(-1, "%s: no memory for the index of %s.", kWho, dataFile_.c_str());
      image_.clear();
      return false;
    }
  }
  if (!Lock()) return false;
  if (file_.isOpen()) {  // this thread already has it open
    // Gives back only the lock taken by this call; the one from the earlier Open remains.
    Unlock();
    return false;
  }
  if (const int err = file_.Open(dataFile_, true); err != 0) {
    log::Logger().Printf(-1, "%s: cannot open %s (errno %d).", kWho, dataFile_.c_str(), err);
    Unlock();
    return false;
  }
  dirty_ = false;
  // A new or shorter file has no entries beyond its end: nothing of an earlier
  // file may survive in the image.
  std::memset(image_.data(), 0, image_.size());
  // The read may come up short for a new file; the zeros from above then stand for empty entries.
  file_.ReadAt(0, image_.data(), image_.size());
  MendChain();
  return true;
}

// The chain must run from entry 0 through entries that name themselves and their
// predecessor to the entry that entry 1 names last. A chain that leaves the
// table, turns back or ends elsewhere would let a store link its alignment where
// no look-up finds it: the chain is cut after its last sound entry, and the
// mended index goes back to the file at Close. Entries past the cut were
// unreachable already.
void TirfAlignDatabase::MendChain() {
  TirfIndexEntry first = Entry(0), last = Entry(1);
  uint32_t previous = 0, n = first.next;
  int steps = 0;
  // The step limit ends the walk even if damaged links form a ring.
  while (n >= kTirfFirstSlot && n <= kTirfLastSlot && steps++ <= kTirfLastSlot) {
    const TirfIndexEntry e = Entry(static_cast<int>(n));
    // With 0, 2, 3 linked and entry 3 naming 5 as its predecessor, the walk stops with previous at
    // 2; below, entry 2 gets next 1 and entry 1 names 2 as the last.
    if (e.slot != n || e.previous != previous) break;
    previous = n;
    n = e.next;
  }
  // A sound end: the last entry's next is 1, or an empty chain (0 or 1).
  const bool ended = n == 1 || (previous == 0 && n == 0);
  // Both directions must agree: entry 1 has to name the entry at which the walk ended.
  if (ended && last.previous == previous) return;
  log::Logger().Printf(-1, "%s: the index of %s is damaged; its chain is cut after entry %u.", kWho,
                       dataFile_.c_str(), previous);
  if (previous == 0) {
    // A next of 0 is the mark of an empty chain that Store tests for.
    first.next = 0;
  } else {
    TirfIndexEntry e = Entry(static_cast<int>(previous));
    e.next = 1;
    SetEntry(static_cast<int>(previous), e);
  }
  last.previous = previous;
  SetEntry(0, first);
  SetEntry(1, last);
  dirty_ = true;
}

void TirfAlignDatabase::Close() {
  // Makes a second Close harmless, such as the one in the destructor; otherwise Unlock would run
  // without a matching Lock.
  if (!file_.isOpen()) return;
  // A failed write is only logged: the file and the mutex must be released in either case.
  if (dirty_ && !file_.WriteAt(0, image_.data(), image_.size()))
    log::Logger().Printf(-1, "%s: cannot write the index of %s.", kWho, dataFile_.c_str());
  file_.Close();
  dirty_ = false;
  Unlock();
}

// A number outside the table, or an image not yet made, gives a default entry instead of reading
// past the buffer.
TirfIndexEntry TirfAlignDatabase::Entry(int n) const {
  TirfIndexEntry e;
  if (n >= 0 && n < kTirfIndexEntries && image_.size() == kTirfIndexBytes)
    std::memcpy(&e, image_.data() + size_t(n) * kTirfIndexEntrySize, sizeof e);
  return e;
}

void TirfAlignDatabase::SetEntry(int n, const TirfIndexEntry& e) {
  if (n >= 0 && n < kTirfIndexEntries && image_.size() == kTirfIndexBytes)
    std::memcpy(image_.data() + size_t(n) * kTirfIndexEntrySize, &e, sizeof e);
}

bool TirfAlignDatabase::ReadRecord(uint32_t slot, TirfAlignRecord* out) {
  // Cleared first so that a short read does not leave bytes of another record behind.
  out->bytes.fill(0);
  return file_.ReadAt(RecordPlace(slot), out->bytes.data(), out->bytes.size()) == kTirfRecordSize;
}

// Without a match the result carries only the hash, with previous and next both 0. A linked entry
// has a next of at least 1, so callers can tell the two apart, and Store goes on with the hash.
TirfIndexEntry TirfAlignDatabase::Find(const TirfAlignRecord& key, TirfAlignRecord* stored) {
  TirfIndexEntry result;
  result.hash = TirfAlignKeyHash(key);
  const bool opened = Open();
  if (!file_.isOpen()) return result;
  uint32_t n = Entry(0).next;
  // The chain ends at 1, or at 0 when it is empty; the step count bounds the walk.
  for (int step = 0; step < kTirfLastSlot + 1 && n >= 2 && n < kTirfIndexEntries; ++step) {
    const TirfIndexEntry e = Entry(static_cast<int>(n));
    if (e.hash == result.hash) {
      TirfAlignRecord rec;
      ReadRecord(e.slot, &rec);
      // Two keys can share a hash, so the stored record decides.
      if (SameTirfKey(rec, key)) {
        result = e;
        if (stored) *stored = rec;
        break;
      }
    }
    n = e.next;
  }
  // Closes only what this call opened; a caller's open database stays open.
  if (opened) Close();
  return result;
}

// The caller's record serves as the key and is replaced only when a match is found. A missing
// point file leaves the points empty, but the load still succeeds.
bool TirfAlignDatabase::Load(TirfAlignRecord* record, std::vector<TirfPoint>* points) {
  if (points) points->clear();
  if (!Lock()) return false;
  if (!file_.isOpen()) {
    Unlock();
    return false;
  }
  TirfAlignRecord stored;
  const TirfIndexEntry e = Find(*record, &stored);
  // A stored record with neither a name nor an objective counts as not found.
  const bool found = !stored.Name().empty() || !stored.Objective().empty();
  if (found) {
    *record = stored;
    if (points) {
      std::string bytes;
      if (platform::ReadFileBytes(PointFile(static_cast<int>(e.slot)), &bytes) && bytes.size() >= 4) {
        int32_t count = 0;
        std::memcpy(&count, bytes.data(), 4);
        // The count is the file's word: never more pairs than the file holds.
        const int64_t room = static_cast<int64_t>((bytes.size() - 4) / sizeof(TirfPoint));
        // A file with room for 5 points that claims 9 gives 5. A negative count passes this test
        // and is skipped below.
        if (count > room) {
          log::Logger().Printf(-1, "%s: point file of slot %u claims %d points, holds %lld.", kWho, e.slot, count,
                               static_cast<long long>(room));
          count = static_cast<int32_t>(room);
        }
        if (count > 0) {
          points->resize(static_cast<size_t>(count));
          std::memcpy(points->data(), bytes.data() + 4, points->size() * sizeof(TirfPoint));
        }
      }
    }
  }
  Unlock();
  return found;
}

// Returns the slot, or -1 on failure. A record whose key is known is overwritten in its slot, and
// its links stay as they are.
int TirfAlignDatabase::Store(const TirfAlignRecord& record) {
  if (!Lock()) return -1;
  if (!file_.isOpen()) {
    Unlock();
    return -1;
  }
  TirfIndexEntry e = Find(record);
  const bool isNew = e.previous == 0 && e.next == 0;
  if (isNew) {
    uint32_t slot = 0;
    const uint32_t afterLast = Entry(1).previous + 1;
    // The slot after the last one is tried first, which avoids a search in the usual case of
    // appending.
    if (afterLast >= kTirfFirstSlot && afterLast <= kTirfLastSlot && Entry(static_cast<int>(afterLast)).slot == 0) {
      slot = afterLast;
    } else {
      // The search from the start finds slots that Remove has freed; a free entry has slot 0.
      for (uint32_t n = kTirfFirstSlot; n <= kTirfLastSlot; ++n)
        if (Entry(static_cast<int>(n)).slot == 0) {
          slot = n;
          break;
        }
    }
    if (slot == 0) {
      log::Logger().Printf(-1, "%s: no free entry left.", kWho);
      Unlock();
      return -1;
    }
    e.slot = slot;
  }
  // The record goes to the file before its entry is linked, so a failed write leaves the index
  // without an entry for it.
  if (!file_.WriteAt(RecordPlace(e.slot), record.bytes.data(), record.bytes.size())) {
    log::Logger().Printf(-1, "%s: cannot write the record of slot %u.", kWho, e.slot);
    Unlock();
    return -1;
  }
  if (isNew) {
    dirty_ = true;
    e.next = 1;
    TirfIndexEntry first = Entry(0), last = Entry(1);
    // This is the chain of a new or fully cut index. One emptied by Remove has a next of 1 instead
    // and takes the other branch.
    if (first.next == 0) {
      first.next = e.slot;
      last.previous = e.slot;
      e.previous = 0;
    } else {
      const uint32_t oldLast = last.previous;
      // Appending slot 4 after 3: entry 3 gets next 4, entry 1 names 4 as the last, and entry 4
      // gets previous 3 and next 1.
      e.previous = oldLast;
      if (oldLast == 0) {  // the chain was emptied: entry 0 is the last one
        first.next = e.slot;
      } else {
        TirfIndexEntry o = Entry(static_cast<int>(oldLast));
        o.next = e.slot;
        SetEntry(static_cast<int>(oldLast), o);
      }
      last.previous = e.slot;
    }
    SetEntry(0, first);
    SetEntry(1, last);
    SetEntry(static_cast<int>(e.slot), e);
  }
  Unlock();
  return static_cast<int>(e.slot);
}

bool TirfAlignDatabase::Remove(const TirfAlignRecord& key) {
  if (!Lock()) return false;
  if (!file_.isOpen()) {
    Unlock();
    return false;
  }
  const TirfIndexEntry e = Find(key);
  const bool found = e.previous != 0 || e.next != 0;
  if (found) {
    dirty_ = true;
    // Entries 0 and 1 take part as neighbours, so the first and the last record need no special
    // case. Removing the only record leaves entry 0 with next 1 and entry 1 with previous 0.
    TirfIndexEntry prev = Entry(static_cast<int>(e.previous));
    prev.next = e.next;
    SetEntry(static_cast<int>(e.previous), prev);
    TirfIndexEntry next = Entry(static_cast<int>(e.next));
    next.previous = e.previous;
    SetEntry(static_cast<int>(e.next), next);
    // The blank entry frees the slot for Store; the record's bytes stay in the data file.
    SetEntry(static_cast<int>(e.slot), TirfIndexEntry{});
    const std::string points = PointFile(static_cast<int>(e.slot));
    // The slot can be given out again, and its next record must not inherit these points.
    if (platform::FileExists(points) && !platform::RemoveFile(points))
      log::Logger().Printf(-1, "%s: cannot delete %s.", kWho, points.c_str());
  }
  Unlock();
  return found;
}

// Writes a 4-byte count followed by the points, the layout that Load reads. The mutex is enough
// here; the data file need not be open.
bool TirfAlignDatabase::WritePoints(int slot, const std::vector<TirfPoint>& points) {
  if (slot < kTirfFirstSlot || !Lock()) return false;
  std::string bytes(4 + points.size() * sizeof(TirfPoint), '\0');
  const int32_t count = static_cast<int32_t>(points.size());
  std::memcpy(bytes.data(), &count, 4);
  if (!points.empty()) std::memcpy(bytes.data() + 4, points.data(), points.size() * sizeof(TirfPoint));
  const std::string path = PointFile(slot);
  const bool ok = platform::WriteFileAtomic(path, bytes.data(), bytes.size());
  if (!ok) log::Logger().Printf(-1, "%s: cannot write %s.", kWho, path.c_str());
  Unlock();
  return ok;
}

bool TirfAlignDatabase::SetDataFolder(const std::string& folder) {
  if (!Lock()) return false;
  std::string base = folder;
  // "/data" and "/data/" both lead to "/data/Ka7TIRF/".
  if (!base.empty() && base.back() == '/') base.pop_back();
  const std::string newFolder = base + "/Ka7TIRF/";
  const std::string newFile = newFolder + kTirfDataFileName;
  bool ok = platform::MakeDirs(newFolder);
  if (!ok) log::Logger().Printf(-1, "%s: cannot make the folder %s.", kWho, newFolder.c_str());
  if (ok && !platform::FileExists(newFile)) {
    // A new database: an empty index. The entries of the old file point at records
    // that the new file does not have.
    const std::vector<uint8_t> empty(kTirfIndexBytes, 0);
    ok = platform::WriteFileAtomic(newFile, empty.data(), empty.size());
    if (!ok) log::Logger().Printf(-1, "%s: cannot create %s.", kWho, newFile.c_str());
  }
  // The paths change only when the folder and its data file are there; after a failure the old
  // database stays in use.
  if (ok) {
    folder_ = newFolder;
    dataFile_ = newFile;
  }
  Unlock();
  return ok;
}

std::string TirfAlignDatabase::folder() const { return folder_; }
std::string TirfAlignDatabase::dataFile() const { return dataFile_; }

std::string TirfAlignDatabase::PointFile(int slot) const {
  char name[32];
  // The slot is padded to seven digits: slot 12 gives "Ka7TIRPt0000012.bin".
  std::snprintf(name, sizeof name, "Ka7TIRPt%07d.bin", slot);
  return folder_ + name;
}

}  // namespace ka7::driver
