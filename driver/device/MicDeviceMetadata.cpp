// Metadata of the open body: the optics blocks, ranges and equipment records kept
// in the cache, read again when the body reports them changed, copied out to hosts
// and written back; and the analyzer locator over the cached turret records.
#include "HostPointer.h"
#include "Ka7UsageBits.h"
#include "Logger.h"
#include "MicDevice.h"
#include "ZlkOffsetSearch.h"
#include "OrvelDevice.h"

#include <cstddef>
#include <cstring>

namespace ka7::driver {

// Keeps the body's metadata in metaCache_ and moves its blocks between the body, that cache and
// the hosts' records. Reading methods query the body by text commands, copying methods serve from
// the cache alone, and writing methods send a record to the body with the cache at hand. Requests
// for ranges and optics are first narrowed by Get_Enabled_METADATAMask, whose negative result is
// an error code. metadataLock_ guards the cache and the optics tables, also while commands run; it
// is not recursive, so its holder must not call a method that takes it. MIC_MetadataSet and
// MIC_MetadataGet are the hosts' way in.
MetadataReader CMicDevice::Reader() {
  MetadataReader reader(
      [this](const std::string& text, std::string* answer) {
        std::u16string reply;
        const int r = GetCommand(Widen(text).c_str(), &reply);
        *answer = log::Narrow(reply.c_str());
        return r;
      },
      [this](const std::string& text) { return SetCommand(text.c_str()); });
  // Read and written under the metadata lock, as the reader's users hold it.
  reader.SetTables(&optics_);
  return reader;
}

// A null record means the cache itself is read anew. Only then is the analyzer matched again,
// since a caller's own record says nothing about the cached turret lists.
int CMicDevice::MetaData_ReadFromDevice(uint64_t mask, MIC_METADATA* record) {
  const int64_t enabled = Get_Enabled_METADATAMask(mask);
  // Must come before the cast to unsigned: an error of -1 would otherwise turn into a mask with
  // every bit set.
  if (enabled < 0) return static_cast<int>(enabled);
  std::lock_guard<std::mutex> meta(metadataLock_);
  const int r = Reader().Read(static_cast<uint64_t>(enabled) & kOpticsBlockBits, record ? record : &metaCache_);
  // New turret lists may have moved the analyzer.
  if ((!record || record == &metaCache_) &&
      (enabled &
       static_cast<int64_t>(KA7_USAGE_MASK(KA7_META_BIT_TURRET1_NAMES) | KA7_USAGE_MASK(KA7_META_BIT_TURRET2_NAMES))))
    analyzer_.MatchCurrentObjective(metaCache_);
  // Other objectives: the focus-holding search's samples no longer fit them.
  if (enabled & static_cast<int64_t>(KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES))) TheZlkSearchTables().Reset(0);
  // The follow-up steps above go by the mask, not by r, so they run after a failed read as well.
  return r;
}

// Writes the optics blocks only and leaves the analyzer alone; MetaData_SetXYZCorrection matches
// it afterwards, once the lock taken here is free again.
int CMicDevice::MetaData_WriteOptics(const MIC_METADATA& record) {
  const int64_t enabled = Get_Enabled_METADATAMask(record.uiMetaDataUsageMask);
  if (enabled < 0) return static_cast<int>(enabled);
  std::lock_guard<std::mutex> meta(metadataLock_);
  return Reader().Write(static_cast<uint64_t>(enabled) & kOpticsBlockBits, record, &metaCache_);
}

int CMicDevice::MetaData_GetPhysicalRangeFirst() {
  if (!current_.load()) {
    log::Logger().Printf(-1, "CMicDevice::MetaData_GetPhysicalRangeFirst: Device is null. [Err.%d]",
                         MIC_RESULT_UNAVAILABLE);
    return MIC_RESULT_UNAVAILABLE;
  }
  int lampType;
  {
    // Released before metadataLock_ is taken, so the two locks are not nested here.
    std::lock_guard<std::recursive_mutex> lock(deviceLock_);
    lampType = lampKind_ == 1 ? 1 : 0;
  }
  const int64_t enabled = Get_Enabled_METADATAMask(kRangeBits);
  std::lock_guard<std::mutex> meta(metadataLock_);
  MetadataReader reader = Reader();
  // The physical ranges come first, because the logical limits start from the ones in the cache.
  // They are read whatever the enabled mask says; only the soft limits depend on it.
  reader.ReadPhysicalRanges(accessoryMask_, lampType, &metaCache_);
  if (enabled > 0) {
    reader.ReadSoftLimitEnables(static_cast<uint64_t>(enabled), softLimitEnable_);
    reader.ReadLogicalRanges(static_cast<uint64_t>(enabled), &metaCache_);
  }
  // The results of the reads are not passed on: with a device present the answer is 0.
  return 0;
}

int CMicDevice::MetaData_GetSoftLimitEnable(uint64_t rangeMask, int32_t enables[3]) {
  const int64_t enabled = Get_Enabled_METADATAMask(rangeMask);
  if (enabled < 0) return static_cast<int>(enabled);
  std::lock_guard<std::mutex> meta(metadataLock_);
  // With no range enabled the body is not asked, and the flags from the last read are handed out.
  const int r = enabled > 0 ? Reader().ReadSoftLimitEnables(static_cast<uint64_t>(enabled), softLimitEnable_) : 0;
  // The size comes from the member, as enables is only a pointer here. The copy is made after a
  // failed read too, so check the result before relying on the flags.
  if (enables) std::memcpy(enables, softLimitEnable_, sizeof softLimitEnable_);
  return r;
}

int CMicDevice::MetaData_ReadLogicalRange(uint64_t rangeMask, MIC_METADATA* record) {
  const int64_t enabled = Get_Enabled_METADATAMask(rangeMask);
  // An error passes through, while an empty mask counts as success with nothing read.
  if (enabled <= 0) return enabled < 0 ? static_cast<int>(enabled) : 0;
  std::lock_guard<std::mutex> meta(metadataLock_);
  MIC_METADATA* into = record ? record : &metaCache_;
  if (into != &metaCache_) {
    // The logical limits start from the physical ranges the cache holds.
    CopyRanges(KA7_USAGE_MASK(KA7_MIC_META_BIT_PHYSICAL_RANGES), metaCache_, into);
  }
  return Reader().ReadLogicalRanges(static_cast<uint64_t>(enabled), into);
}

int CMicDevice::MetaData_SetLogicalRange(const MIC_METADATA& record) {
  const int64_t enabled = Get_Enabled_METADATAMask(record.uiMetaDataUsageMask);
  if (enabled <= 0) return enabled < 0 ? static_cast<int>(enabled) : 0;
  const uint64_t mask = static_cast<uint64_t>(enabled);
  // Without a soft limit bit there is nothing to write, and the move states need not be fetched.
  if (!(mask & (KA7_USAGE_MASK(KA7_META_BIT_Z_SOFT_LIMIT) | KA7_USAGE_MASK(KA7_META_BIT_X_SOFT_LIMIT) |
                KA7_USAGE_MASK(KA7_META_BIT_Y_SOFT_LIMIT))))
    return 0;
  MIC_DATA states{};
  uint64_t want = 0;
  if (mask & KA7_USAGE_MASK(KA7_META_BIT_Z_SOFT_LIMIT)) want |= MIC_DATA_MASK_ZMOVE_STATE;
  // X asks for the Y state as well, while Y asks for its own only: a request for the X limit alone
  // fetches both XY states and leaves the Z state at 0.
  if (mask & KA7_USAGE_MASK(KA7_META_BIT_X_SOFT_LIMIT)) want |= MIC_DATA_MASK_XMOVE_STATE | MIC_DATA_MASK_YMOVE_STATE;
  if (mask & KA7_USAGE_MASK(KA7_META_BIT_Y_SOFT_LIMIT)) want |= MIC_DATA_MASK_YMOVE_STATE;
  // Without the move states nothing is written; the error goes straight back to the caller.
  if (int r = MIC_DataGet_FromStatus(want, 0, &states, nullptr, nullptr); r != 0) return r;
  // The order is Z, X, Y and not X, Y, Z. WriteLogicalRanges receives a bare array, so the
  // compiler would not notice a swap.
  const int s[3] = {states.iZMoveState, states.iXMoveState, states.iYMoveState};
  std::lock_guard<std::mutex> meta(metadataLock_);
  return Reader().WriteLogicalRanges(mask, record, &metaCache_, s);
}

// Returns a snapshot by value, which the caller can use without the lock even while the cache is
// being read again.
MIC_METADATA CMicDevice::MetadataCacheCopy() {
  std::lock_guard<std::mutex> meta(metadataLock_);
  return metaCache_;
}

// ---------------------------------------------------------------------------------------------
// Cached blocks to a host

int CMicDevice::MetaData_CopyRangesFromCache(uint64_t mask, MIC_METADATA* record) {
  const int64_t enabled = Get_Enabled_METADATAMask(mask);
  // When nothing is enabled the call succeeds and the host's record stays as it was.
  if (enabled <= 0) return enabled < 0 ? static_cast<int>(enabled) : 0;
  std::lock_guard<std::mutex> meta(metadataLock_);
  CopyRanges(static_cast<uint64_t>(enabled) & KA7_USAGE_MASK(KA7_MIC_META_BIT_PHYSICAL_RANGES), metaCache_, record);
  return 0;
}

// Answers from the cache and masks out everything but the three soft limits.
// MetaData_ReadLogicalRange is the counterpart that asks the body.
int CMicDevice::GetLogicalRange(uint64_t mask, MIC_METADATA* record) {
  const int64_t enabled = Get_Enabled_METADATAMask(mask);
  if (enabled <= 0) return enabled < 0 ? static_cast<int>(enabled) : 0;
  std::lock_guard<std::mutex> meta(metadataLock_);
  CopyRanges(static_cast<uint64_t>(enabled) &
                 (KA7_USAGE_MASK(KA7_META_BIT_X_SOFT_LIMIT) | KA7_USAGE_MASK(KA7_META_BIT_Y_SOFT_LIMIT) |
                  KA7_USAGE_MASK(KA7_META_BIT_Z_SOFT_LIMIT)),
             metaCache_, record);
  return 0;
}

int CMicDevice::MetaData_CopyFromCache(uint64_t mask, MIC_METADATA* record) {
  const int64_t enabled = Get_Enabled_METADATAMask(mask);
  if (enabled <= 0) return enabled < 0 ? static_cast<int>(enabled) : 0;
  std::lock_guard<std::mutex> meta(metadataLock_);
  // Range bits in the mask are dropped here without an error; they have copy methods of their own.
  CopyOpticsBlocks(static_cast<uint64_t>(enabled) & kOpticsBlockBits, metaCache_, record);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Equipment records

namespace {

// Ties the equipment reader and writer to this device's commands. The lambdas hold d by reference,
// so the object must not outlive the device; the callers here use it within one statement.
EquipmentRecords Equipment(CMicDevice& d) {
  return EquipmentRecords(
      [&d](const std::string& text, std::string* answer) {
        std::u16string reply;
        const int r = d.GetCommand(Widen(text).c_str(), &reply);
        *answer = log::Narrow(reply.c_str());
        // The answer has been filled in even when r reports a failure, so the result has to be
        // checked before the text is used.
        return r;
      },
      [&d](const std::string& text) { return d.SetCommand(text.c_str()); });
}

constexpr uint64_t kEquipmentBit = MIC_METADATA_MASK_EQUIPMENT_CONTROL;

}  // namespace

int CMicDevice::MetaData_GetMicEquipments(uint64_t mask, MIC_METADATA* record) {
  if (!(mask & kEquipmentBit)) return 0;
  log::TraceScope scope("CMicDevice::MetaData_GetMicEquipments", ": uiEquUsageMask=%llX", ~0ull);
  std::lock_guard<std::mutex> meta(metadataLock_);
  // With a null record both arguments are the cache, which is then read in place.
  return Equipment(*this).Read(record ? record : &metaCache_, &metaCache_);
}

int CMicDevice::MetaData_RefreshEquipments(uint64_t mask, uint64_t* changed) {
  // Cleared before the mask is tested, so that a call without the equipment bit reports no change
  // instead of leaving an old value behind.
  if (changed) *changed = 0;
  if (!(mask & kEquipmentBit)) return 0;
  std::lock_guard<std::mutex> meta(metadataLock_);
  // Read overwrites the cache in place, so the old state has to be kept for the comparison below.
  const MIC_METADATA before = metaCache_;
  const int r = Equipment(*this).Read(&metaCache_, &metaCache_);
  // Items the body refused keep their entries, so they never count as changed.
  if (changed) *changed = EquipmentDifferences(before, metaCache_);
  return r;
}

// Two masks are at work: the equipment bit in mask decides whether anything is copied, and
// equipmentMask picks the entries.
int CMicDevice::MetaData_GetMicEquipments_FromBuffer(uint64_t mask, uint64_t equipmentMask, MIC_METADATA* record) {
  if (!(mask & kEquipmentBit)) return 0;
  std::lock_guard<std::mutex> meta(metadataLock_);
  CopyEquipmentEntries(equipmentMask, metaCache_, record);
  return 0;
}

int CMicDevice::MetaData_SetMicEquipments(const MIC_METADATA& record) {
  if (!(record.uiMetaDataUsageMask & kEquipmentBit)) return 0;
  log::TraceScope scope("CMicDevice::MetaData_SetMicEquipments", ": uiEquUsageMask=%llX",
                        static_cast<unsigned long long>(record.uiEquipmentUsageMask));
  std::lock_guard<std::mutex> meta(metadataLock_);
  // The cache goes along with the host's record, so the lock has to cover the whole write and not
  // just a final update.
  return Equipment(*this).Write(record, &metaCache_);
}

namespace {
// The sixteen control-mode fields of MIC_METADATA, and the bit of each in uiEquipmentControlMask.
constexpr size_t kControlFields = offsetof(MIC_METADATA, iNosepieceControl);
// The entries are in field order, not bit order: field 2 belongs to bit 3, field 6 to bit 45 and
// field 7 to bit 12. A new field needs its bit at the same index.
constexpr int kControlFieldBits[kCtlCount] = {0, 1, 3, 4, 5, 6, 45, 12, 13, 14, 38, 39, 42, 48, 49, 50};
// The fields are copied as one int32_t array, which works only if they lie together. With sixteen
// of them the last must start 60 bytes after the first; a field of another kind put between them
// stops the build.
static_assert(offsetof(MIC_METADATA, iUnit3Control) == kControlFields + (kCtlCount - 1) * sizeof(int32_t));
}  // namespace

int CMicDevice::MetaData_SetMicEquipmentControl(const MIC_METADATA& record) {
  if (!(record.uiMetaDataUsageMask & kEquipmentBit)) return 0;
  {
    int32_t fields[kCtlCount];
    std::memcpy(fields, reinterpret_cast<const uint8_t*>(&record) + kControlFields, sizeof fields);
    // Only the fields whose bit is set in uiEquipmentControlMask are taken over; the other modes
    // stay as they are.
    std::lock_guard<std::recursive_mutex> lock(deviceLock_);
    for (int i = 0; i < kCtlCount; ++i)
      if (record.uiEquipmentControlMask & (uint64_t{1} << kControlFieldBits[i])) controls_[i] = fields[i];
  }
  uint8_t area[kDeviceAreaSize];
  // Runs after deviceLock_ has been released. MIC_MetadataGet makes the same two calls before it
  // reads controls_.
  Snapshot(area, nullptr);
  GetAccessoryControl(area + kAreaPage1);
  return 0;
}

// Does more than check: the soft limits named in the mask are written to the body.
int CMicDevice::CheckLogicalRanges(const MIC_METADATA& record) { return MetaData_SetLogicalRange(record); }

int CMicDevice::MetaData_SetXYZCorrection(const MIC_METADATA& record) {
  // The optics blocks; new objectives end with the body's focus correction.
  const int r = MetaData_WriteOptics(record);
  // Goes by the bits the host asked for, and also runs when the write failed.
  // MatchCurrentObjective takes metadataLock_ itself, so it can only be called now that
  // MetaData_WriteOptics has let go of it.
  if (record.uiMetaDataUsageMask &
      (KA7_USAGE_MASK(KA7_META_BIT_TURRET1_NAMES) | KA7_USAGE_MASK(KA7_META_BIT_TURRET2_NAMES)))
    MatchCurrentObjective();
  return r;
}

// ---------------------------------------------------------------------------------------------
// Condenser shutter and analyzer

int CMicDevice::ReadCondenserShutterName() {
  std::string path;
  // Without a path the code from an earlier read stays in place.
  if (int r = GetOpticalFilePath(1, &path); r != 0) return r;
  OpticsNameRecord record;
  const int r = ReadTextFileRecord(path, 1, &record);
  {
    std::lock_guard<std::mutex> meta(metadataLock_);
    std::memcpy(condenserShutterCode_, record.code, sizeof condenserShutterCode_);
  }
  // One element longer than the ten characters of a code, so a code that fills all ten still ends
  // in a zero for Narrow.
  char16_t code[11] = {};
  std::memcpy(code, record.code, sizeof record.code);
  log::Logger().Printf(5, " Condenser Shutter Name --> %.10s", log::Narrow(code).c_str());
  return r;
}

int CMicDevice::LoadOpticsFiles() {
  {
    // Each open starts from an empty catalogue: what another body's open read does not
    // stay when the server's files are gone.
    std::lock_guard<std::mutex> meta(metadataLock_);
    optics_ = OpticsTables{};
  }
  std::string path;
  // Each file is optional: a path or file that is missing skips its own step, and the later ones
  // still run.
  if (GetOpticalFilePath(0, &path) == 0) {
    OpticsTables tables;
    {
      std::lock_guard<std::mutex> meta(metadataLock_);
      tables = optics_;
    }
    // Read outside the lock: a missing file leaves the table as it was.
    if (tables.ReadObjectiveNamesFile(path) == 0) {
      std::lock_guard<std::mutex> meta(metadataLock_);
      optics_ = tables;
    }
  }
  // An empty path makes MetaData_GetSysZlk return before it reads anything, so the tables stay
  // unchanged.
  if (GetOpticalFilePath(6, &path) == 0) MetaData_GetSysZlk(path);
  else MetaData_GetSysZlk(std::string());
  // Has to run before the final block, which copies the condenser shutter code into optics_.
  ReadCondenserShutterName();
  if (GetOpticalFilePath(2, &path) == 0) {
    OpticsTables tables;
    {
      // Copied anew, because the tables now hold the objective names and database codes loaded
      // above; storing an older copy would throw them away.
      std::lock_guard<std::mutex> meta(metadataLock_);
      tables = optics_;
    }
    if (tables.ReadFilterBlockNamesFile(path) == 0) {
      std::lock_guard<std::mutex> meta(metadataLock_);
      optics_ = tables;
    }
  }
  std::string paths[3];
  // Files 3, 4 and 5 are the barrier, dichroic and external phase lists. A failed lookup leaves an
  // empty path, and only the paths are recorded here, not the contents.
  for (int i = 0; i < 3; ++i)
    if (GetOpticalFilePath(3 + i, &paths[i]) != 0) paths[i].clear();
  // Held to the end of the function, hence CondenserShutterCodeLocked below: CondenserShutterCode
  // would lock the same mutex a second time.
  std::lock_guard<std::mutex> meta(metadataLock_);
  optics_.condenserShutterCode = CondenserShutterCodeLocked();
  optics_.barrierPath = paths[0];
  optics_.dichroicPath = paths[1];
  optics_.externalPhasePath = paths[2];
  return 0;
}

// Loads the database codes into a copy of the tables and stores it only when the read succeeds.
// Every reason for not loading gives the same code, and LoadOpticsFiles carries on regardless.
int CMicDevice::MetaData_GetSysZlk(const std::string& path) {
  COrvelDevice* d = current_.load();
  if (!d) return MIC_RESULT_UNAVAILABLE;
  // The focus-holding unit of a Ka7-A is not served from the optics database.
  if (d->controllerType.load() == 13) return MIC_RESULT_UNAVAILABLE;
  if (path.empty()) return MIC_RESULT_UNAVAILABLE;
  OpticsTables tables;
  {
    std::lock_guard<std::mutex> meta(metadataLock_);
    tables = optics_;
  }
  if (tables.ReadDatabaseCodes(path) != 0) return MIC_RESULT_UNAVAILABLE;
  std::lock_guard<std::mutex> meta(metadataLock_);
  optics_ = tables;
  return 0;
}

OpticsTables CMicDevice::OpticsTablesCopy() {
  std::lock_guard<std::mutex> meta(metadataLock_);
  return optics_;
}

// The caller must hold metadataLock_.
std::u16string CMicDevice::CondenserShutterCodeLocked() const {
  std::u16string s(condenserShutterCode_, condenserShutterCode_ + 10);
  // Cuts at the first zero. If all ten characters are used, find returns npos and substr keeps the
  // whole string.
  return s.substr(0, s.find(u'\0'));
}

std::u16string CMicDevice::CondenserShutterCode() {
  std::lock_guard<std::mutex> meta(metadataLock_);
  std::u16string s(condenserShutterCode_, condenserShutterCode_ + 10);
  return s.substr(0, s.find(u'\0'));
}

// For callers that do not hold metadataLock_. MetaData_ReadFromDevice already has it and therefore
// calls analyzer_ directly.
void CMicDevice::MatchCurrentObjective() {
  std::lock_guard<std::mutex> meta(metadataLock_);
  analyzer_.MatchCurrentObjective(metaCache_);
}

int CMicDevice::AnalyzerInPath(int turret1Position, int turret2Position) {
  return analyzer_.AnalyzerInPath(turret1Position, turret2Position);
}

// ---------------------------------------------------------------------------------------------
// The exports

int CMicDevice::MIC_MetadataSet(MIC_METADATA* data) {
  log::TraceScope scope("CMicDevice::MIC_MetadataSet");
  if (!IsReadablePtr(data, sizeof *data)) {
    log::Logger().Printf(-1, "CMicDevice::MIC_MetadataSet: InParam is null, Ret = %d", MIC_RESULT_MISSING_PARAM);
    return MIC_RESULT_MISSING_PARAM;
  }
  const uint64_t mask = data->uiMetaDataUsageMask;
  scope.Print(": MetaDataUsageMask=%llX", static_cast<unsigned long long>(mask));
  // Only the writing export takes the API lock; MIC_MetadataGet does without it and so does not
  // wait for a call that holds it.
  auto api = LockApi();
  if (!api.owns_lock()) {
    log::Logger().Printf(-1, "CMicDevice::MIC_MetadataSet: the device is closing. [Err.%d]", MIC_RESULT_UNAVAILABLE);
    return MIC_RESULT_UNAVAILABLE;
  }
  std::shared_lock<std::shared_mutex> use(deviceUse_);
  if (!current_.load()) {
    log::Logger().Printf(-1, "CMicDevice::MIC_MetadataSet: Device is null. [Err.%d]", MIC_RESULT_UNAVAILABLE);
    return MIC_RESULT_UNAVAILABLE;
  }
  if (!IsBodyAvailable()) {
    scope.Print(": IsAvailable[FALSE]");
    return MIC_RESULT_UNAVAILABLE;
  }
  // One copy for all the steps, so that they work on the same values even if the host changes its
  // record meanwhile.
  const MIC_METADATA record = *data;
  // The last failure among the first three steps is the result.
  int result = CheckLogicalRanges(record);
  // A failed step does not stop the next one. If the ranges fail with one code and the equipment
  // with another, the host gets the equipment's code, even when this step succeeds.
  if (int r = MetaData_SetXYZCorrection(record); r != 0) result = r;
  if (int r = MetaData_SetMicEquipments(record); r != 0) result = r;
  // Control modes are the library's own: storing them cannot fail in a way the host could act on.
  MetaData_SetMicEquipmentControl(record);
  Request_USBStatus(0, 0);
  // Saving does not depend on result, since the steps that did succeed may have changed something.
  if (COrvelDevice* d = current_.load()) d->SaveMetaDatas();
  return result;
}

int CMicDevice::MIC_MetadataGet(MIC_METADATA* data) {
  log::TraceScope scope("CMicDevice::MIC_MetadataGet");
  if (!IsWritablePtr(data, sizeof *data)) {
    log::Logger().Printf(-1, "CMicDevice::MIC_MetadataGet: OutParam is null, Ret = %d", MIC_RESULT_MISSING_PARAM);
    return MIC_RESULT_MISSING_PARAM;
  }
  // The host's record is request and answer in one: its masks choose what is filled in, and the
  // rest keeps what the host had there.
  const uint64_t mask = data->uiMetaDataUsageMask;
  scope.Print(": MetaDataUsageMask=%llX", static_cast<unsigned long long>(mask));
  std::shared_lock<std::shared_mutex> use(deviceUse_);
  if (!current_.load()) {
    log::Logger().Printf(-1, "CMicDevice::MIC_MetadataGet: Device is null. [Err.%d]", MIC_RESULT_UNAVAILABLE);
    return MIC_RESULT_UNAVAILABLE;
  }
  if (!IsBodyAvailable()) {
    scope.Print(": IsAvailable[FALSE]");
    return MIC_RESULT_UNAVAILABLE;
  }
  const int64_t enabled = Get_Enabled_METADATAMask(mask);
  if (enabled < 0) return static_cast<int>(enabled);
  const uint64_t blocks = static_cast<uint64_t>(enabled);
  // Past the checks above there is only copying from memory, which reports no failure.
  const int result = 0;
  {
    // One hold for every block: a status-thread re-read between two of them would hand
    // the host blocks of two different states of the body.
    std::lock_guard<std::mutex> meta(metadataLock_);
    CopyRanges(blocks & KA7_USAGE_MASK(KA7_MIC_META_BIT_PHYSICAL_RANGES), metaCache_, data);
    CopyRanges(blocks & (KA7_USAGE_MASK(KA7_META_BIT_X_SOFT_LIMIT) | KA7_USAGE_MASK(KA7_META_BIT_Y_SOFT_LIMIT) |
                         KA7_USAGE_MASK(KA7_META_BIT_Z_SOFT_LIMIT)),
               metaCache_, data);
    CopyOpticsBlocks(blocks & kOpticsBlockBits, metaCache_, data);
    // The equipment bit is tested in the host's own mask, not in the enabled one.
    if (mask & kEquipmentBit) CopyEquipmentEntries(data->uiEquipmentUsageMask, metaCache_, data);
  }
  if (mask & MIC_METADATA_MASK_EQUIPMENT_CONTROL) {
    uint8_t area[kDeviceAreaSize];
    Snapshot(area, nullptr);
    GetAccessoryControl(area + kAreaPage1);
    int32_t fields[kCtlCount];
    auto* at = reinterpret_cast<uint8_t*>(data) + kControlFields;
    // The host's values are loaded first because the whole block is written back below. With only
    // bit 45 set, field 6 is replaced and the other fifteen return as they came.
    std::memcpy(fields, at, sizeof fields);
    {
      // Taken only after the block that held metadataLock_ has ended, so the two locks are not
      // held together here either.
      std::lock_guard<std::recursive_mutex> lock(deviceLock_);
      for (int i = 0; i < kCtlCount; ++i)
        if (data->uiEquipmentControlMask & (uint64_t{1} << kControlFieldBits[i])) fields[i] = controls_[i].load();
    }
    std::memcpy(at, fields, sizeof fields);
  }
  return result;
}

}  // namespace ka7::driver
