// The TIRF alignment data file and its point files lie in a folder the host may
// choose: any index entries, records and point file through the look-ups, stores
// and removals the TIRF commands make. Afterwards the chain of the index, as
// written back, still ends within its bounds and a stored alignment is found.
//
// Input: two bytes giving the length of the index part (written from byte 0 of
// the data file), the index part, two bytes giving the length of the records part
// (written at the place of slot 2), the records part, and the point file of
// slot 2. Index entries whose first byte is odd get the key hash of the first
// record, so that the walk meets matching entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "FuzzFolder.h"
#include "SharedMemory.h"
#include "TirfAlignDatabase.h"

using namespace ka7::driver;

namespace {

size_t TakeLength(const uint8_t*& data, size_t& size) {
  if (size < 2) return 0;
  size_t n = data[0] | size_t{data[1]} << 8;
  data += 2;
  size -= 2;
  return n < size ? n : size;
}

std::string Folder() {
  static const std::string folder = [] {
    setenv("KA7_IPC_PREFIX", ("ka7tirffuzz_" + std::to_string(::getpid()) + "_").c_str(), 1);
    // The database's shared mutex goes with the run (after the database object).
    std::atexit([] { ka7::platform::SharedSegment::Unlink(kTirfMutexName); });
    return fuzzfolder::Folder() + "/";
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string folder = Folder();
  size_t indexSize = TakeLength(data, size);
  std::vector<uint8_t> index(data, data + indexSize);
  data += indexSize;
  size -= indexSize;
  const size_t recordsSize = TakeLength(data, size);
  const uint8_t* records = data;
  data += recordsSize;
  size -= recordsSize;

  TirfAlignRecord first;
  std::memcpy(first.bytes.data(), records, recordsSize < first.bytes.size() ? recordsSize : first.bytes.size());
  const uint64_t hash = TirfAlignKeyHash(first);
  for (size_t at = 0; at + kTirfIndexEntrySize <= index.size(); at += kTirfIndexEntrySize)
    if (index[at] & 1) std::memcpy(&index[at], &hash, sizeof hash);

  const std::string dataFile = folder + kTirfDataFileName;
  const int fd = ::open(dataFile.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) __builtin_trap();
  if (!index.empty() && ::pwrite(fd, index.data(), index.size(), 0) != static_cast<ssize_t>(index.size()))
    __builtin_trap();
  if (recordsSize && ::pwrite(fd, records, recordsSize, (10000 + 2) * off_t{kTirfRecordSize}) !=
                         static_cast<ssize_t>(recordsSize))
    __builtin_trap();
  ::close(fd);
  // One database object for the run, as a device object keeps its own: its
  // 9.6 MB index image is made once.
  static TirfAlignDatabase db(folder);
  fuzzfolder::Put(db.PointFile(2).substr(folder.size()), data, size);

  // What a load, a store of another alignment, a second store of the same one and
  // a removal do, each as its command does it.
  if (!db.Open()) __builtin_trap();
  TirfAlignRecord asked = first.Key();
  std::vector<TirfPoint> points;
  db.Load(&asked, &points);
  db.Close();

  TirfAlignRecord other = first;
  other.SetName(u"fuzz alignment");
  other.SetNumber(7);
  if (!db.Open()) __builtin_trap();
  const int slot = db.Store(other);
  if (slot != -1 && (slot < kTirfFirstSlot || slot > kTirfLastSlot)) __builtin_trap();
  if (slot != -1 && !db.WritePoints(slot, {{1.0, 2.0}})) __builtin_trap();
  db.Close();

  if (!db.Open()) __builtin_trap();
  const int again = db.Store(other);
  db.Close();
  if (slot != -1 && again != slot) __builtin_trap();  // the same key finds its slot

  if (!db.Open()) __builtin_trap();
  TirfAlignRecord stored = other.Key();
  const bool found = db.Load(&stored, &points);
  if (slot != -1 && (!found || points.size() != 1 || points[0].y != 2.0)) __builtin_trap();
  db.Remove(first.Key());
  db.Remove(other.Key());
  db.Close();
  if (!db.Open()) __builtin_trap();
  TirfAlignRecord gone = other.Key();
  if (db.Load(&gone, nullptr)) __builtin_trap();  // removed
  db.Close();
  return 0;
}
