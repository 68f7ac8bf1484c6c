// Metadata of the open body: the optics blocks kept in the cache, read again when
// the body reports them changed, copied out to hosts and written back.
#include "HostPointer.h"
#include "Logger.h"
#include "MicDevice.h"
#include "OrvelDevice.h"

#include <cstring>

namespace ka7::driver {
namespace {

// Usage bits of MIC_METADATA that this build serves.
constexpr uint64_t kServedGetBits = kOpticsBlockBits | kRangeBits | MIC_METADATA_MASK_EQUIPMENT_CONTROL;
// Bit 31 names ranges a host reads only: a set carrying it writes nothing for it.
constexpr uint64_t kServedSetBits = kOpticsBlockBits | kRangeBits;

}  // namespace

// Each call builds a fresh reader around two callbacks bound to this device, so the reader must
// not outlive it. The query callback fills the answer even when GetCommand fails, and the returned
// code is what tells the two apart.
MetadataReader CMicDevice::Reader() {
  return MetadataReader(
      [this](const std::string& text, std::string* answer) {
        std::u16string reply;
        const int r = GetCommand(Widen(text).c_str(), &reply);
        *answer = log::Narrow(reply.c_str());
        return r;
      },
      [this](const std::string& text) { return SetCommand(text.c_str()); });
}

// A null record makes the cache itself the destination. A negative value from the mask check is an
// error code and goes back unchanged before anything is locked or read. The other bits that
// survive the check are cut down to the optics blocks, as ranges have their own methods.
int CMicDevice::MetaData_ReadFromDevice(uint64_t mask, MIC_METADATA* record) {
  const int64_t enabled = Get_Enabled_METADATAMask(mask);
  if (enabled < 0) return static_cast<int>(enabled);
  // Held for the whole read, since the reader may be filling metaCache_ in place. It is not a
  // recursive mutex, so nothing called from here may take it again.
  std::lock_guard<std::mutex> meta(metadataLock_);
  return Reader().Read(static_cast<uint64_t>(enabled) & kOpticsBlockBits, record ? record : &metaCache_);
}

int CMicDevice::MetaData_WriteOptics(const MIC_METADATA& record) {
  const int64_t enabled = Get_Enabled_METADATAMask(record.uiMetaDataUsageMask);
  if (enabled < 0) return static_cast<int>(enabled);
  std::lock_guard<std::mutex> meta(metadataLock_);
  return Reader().Write(static_cast<uint64_t>(enabled) & kOpticsBlockBits, record, &metaCache_);
}

// Fills the physical ranges whatever the mask check says. The soft-limit switches and logical
// ranges follow only when the check leaves some range bits, and a refusal there still ends in 0.
int CMicDevice::MetaData_GetPhysicalRangeFirst() {
  if (!current_.load()) {
    log::Logger().Printf(-1, "CMicDevice::MetaData_GetPhysicalRangeFirst: Device is null. [Err.%d]", -9);
    return -9;
  }
  int lampType;
  {
    // Own scope, so that deviceLock_ is released again before metadataLock_ is taken below and the
    // two are not nested.
    std::lock_guard<std::recursive_mutex> lock(deviceLock_);
    lampType = lampKind_ == 1 ? 1 : 0;
  }
  const int64_t enabled = Get_Enabled_METADATAMask(kRangeBits);
  std::lock_guard<std::mutex> meta(metadataLock_);
  MetadataReader reader = Reader();
  reader.ReadPhysicalRanges(accessoryMask_, lampType, &metaCache_);
  if (enabled > 0) {
    reader.ReadSoftLimitEnables(static_cast<uint64_t>(enabled), softLimitEnable_);
    reader.ReadLogicalRanges(static_cast<uint64_t>(enabled), &metaCache_);
  }
  return 0;
}

// Reads the soft-limit switches and logical ranges again and reports each switch that changed. An
// empty mask after the check is no error and returns 0 without asking the body.
int CMicDevice::MetaData_RefreshRanges(uint64_t rangeMask) {
  const int64_t enabled = Get_Enabled_METADATAMask(rangeMask);
  if (enabled <= 0) return enabled < 0 ? static_cast<int>(enabled) : 0;
  int32_t before[3], after[3];
  int r;
  {
    std::lock_guard<std::mutex> meta(metadataLock_);
    MetadataReader reader = Reader();
    std::memcpy(before, softLimitEnable_, sizeof before);
    reader.ReadSoftLimitEnables(static_cast<uint64_t>(enabled), softLimitEnable_);
    std::memcpy(after, softLimitEnable_, sizeof after);
    r = reader.ReadLogicalRanges(static_cast<uint64_t>(enabled), &metaCache_);
  }
  // Fired after metadataLock_ is released, so a callback that comes back for metadata does not
  // block on it. With before = {1,0,1} and after = {1,1,1} only event 41 goes out. The pointer
  // leads into a local array and is valid only until this method returns.
  for (int k = 0; k < 3; ++k)
    if (after[k] != before[k]) _Fire_DedicatedCallback(40 + static_cast<uint32_t>(k), &after[k]);
  return r;
}

// Writes logical ranges only when bit 30 (Z) or bit 28 (X and Y) survives the mask check;
// otherwise it returns 0 and sends nothing. The move states are fetched first, and a failure there
// ends the call before anything is written.
int CMicDevice::MetaData_SetLogicalRange(const MIC_METADATA& record) {
  const int64_t enabled = Get_Enabled_METADATAMask(record.uiMetaDataUsageMask);
  if (enabled <= 0) return enabled < 0 ? static_cast<int>(enabled) : 0;
  const uint64_t mask = static_cast<uint64_t>(enabled);
  if (!(mask & (KA7_USAGE_MASK(30) | KA7_USAGE_MASK(28)))) return 0;
  MIC_DATA states{};
  uint64_t want = 0;
  if (mask & KA7_USAGE_MASK(30)) want |= MIC_DATA_MASK_ZMOVE_STATE;
  if (mask & KA7_USAGE_MASK(28)) want |= MIC_DATA_MASK_XMOVE_STATE | MIC_DATA_MASK_YMOVE_STATE;
  if (int r = MIC_DataGet_FromStatus(want, 0, &states, nullptr, nullptr); r != 0) return r;
  // The order is Z, X, Y, not X, Y, Z. An axis that was not asked for keeps the 0 it got from the
  // initialisation of states.
  const int s[3] = {states.iZMoveState, states.iXMoveState, states.iYMoveState};
  std::lock_guard<std::mutex> meta(metadataLock_);
  return Reader().WriteLogicalRanges(mask, record, &metaCache_, s);
}

// Returned by value: the copy is complete before the lock is released, so the caller can use it
// without locking.
MIC_METADATA CMicDevice::MetadataCacheCopy() {
  std::lock_guard<std::mutex> meta(metadataLock_);
  return metaCache_;
}

int CMicDevice::MIC_MetadataSet(MIC_METADATA* data) {
  log::TraceScope scope("CMicDevice::MIC_MetadataSet");
  if (!IsReadablePtr(data, sizeof *data)) {
    log::Logger().Printf(-1, "CMicDevice::MIC_MetadataSet: InParam is null, Ret = %d", -6);
    return -6;
  }
  const uint64_t mask = data->uiMetaDataUsageMask;
  scope.Print(": MetaDataUsageMask=%llX", static_cast<unsigned long long>(mask));
  // Lock order: apiLock_, then deviceUse_ shared, then metadataLock_ inside the helpers below.
  // Code that takes more than one of them must keep this order.
  std::lock_guard<std::recursive_mutex> api(apiLock_);
  std::shared_lock<std::shared_mutex> use(deviceUse_);
  if (!current_.load()) {
    log::Logger().Printf(-1, "CMicDevice::MIC_MetadataSet: Device is null. [Err.%d]", -9);
    return -9;
  }
  if (!IsBodyAvailable()) {
    scope.Print(": IsAvailable[FALSE]");
    return -9;
  }
  // Ranges, equipment and control settings are not written by this build: a record
  // asking for them is refused whole rather than half written.
  if (const uint64_t other = mask & ~kServedSetBits) {
    log::Logger().Printf(-1, "CMicDevice::MIC_MetadataSet: Not supported in this version.(%llX)",
                         static_cast<unsigned long long>(other));
    return -5;
  }
  // One local copy, so that both writers below work from the same values even if the host changes
  // its record meanwhile.
  const MIC_METADATA record = *data;
  // Both writes run even when the first one fails. The optics error wins at the end: ranges -5
  // with optics 0 returns -5, while two failures return the optics code.
  const int ranges = MetaData_SetLogicalRange(record);
  const int optics = MetaData_WriteOptics(record);
  Request_USBStatus(0, 0);
  if (COrvelDevice* d = current_.load()) d->SaveMetaDatas();
  return optics != 0 ? optics : ranges;
}

// The mask inside the host's record is input and must be set before the call. Ranges and optics
// come from the cache without a new read of the body; fields that were not selected are left as
// the host had them.
int CMicDevice::MIC_MetadataGet(MIC_METADATA* data) {
  log::TraceScope scope("CMicDevice::MIC_MetadataGet");
  if (!IsWritablePtr(data, sizeof *data)) {
    log::Logger().Printf(-1, "CMicDevice::MIC_MetadataGet: OutParam is null, Ret = %d", -6);
    return -6;
  }
  const uint64_t mask = data->uiMetaDataUsageMask;
  scope.Print(": MetaDataUsageMask=%llX", static_cast<unsigned long long>(mask));
  std::shared_lock<std::shared_mutex> use(deviceUse_);
  if (!current_.load()) {
    log::Logger().Printf(-1, "CMicDevice::MIC_MetadataGet: Device is null. [Err.%d]", -9);
    return -9;
  }
  if (!IsBodyAvailable()) {
    scope.Print(": IsAvailable[FALSE]");
    return -9;
  }
  const int64_t enabled = Get_Enabled_METADATAMask(mask);
  if (enabled > 0) {
    std::lock_guard<std::mutex> meta(metadataLock_);
    CopyRanges(static_cast<uint64_t>(enabled) & kRangeBits, metaCache_, data);
    CopyOpticsBlocks(static_cast<uint64_t>(enabled) & kOpticsBlockBits, metaCache_, data);
  }
  if (mask & MIC_METADATA_MASK_EQUIPMENT_CONTROL) {
    uint8_t area[kDeviceAreaSize];
    Snapshot(area, nullptr);
    GetAccessoryControl(area + kAreaPage1);
    // Control bit of each field, in field order.
    static const int kBits[kCtlCount] = {0, 1, 3, 4, 5, 6, 45, 12, 13, 14, 38, 39, 42, 48, 49, 50};
    // The control fields are addressed as one int32 array starting at iNosepieceControl, so they
    // must lie side by side in the order of kBits and controls_. Bit 45, for instance, stands at
    // index 6 and copies controls_[6] into the seventh field.
    int32_t* fields = &data->iNosepieceControl;
    std::lock_guard<std::recursive_mutex> lock(deviceLock_);
    for (int i = 0; i < kCtlCount; ++i)
      if (data->uiEquipmentControlMask & (uint64_t{1} << kBits[i])) fields[i] = controls_[i];
  }
  // Checked last, so a host that also asked for unserved bits gets -5 but finds the served parts
  // already filled in.
  if (const uint64_t other = mask & ~kServedGetBits) {
    // Ranges and equipment records come with their own commands, which this build lacks.
    log::Logger().Printf(-1, "CMicDevice::MIC_MetadataGet: Not supported in this version.(%llX)",
                         static_cast<unsigned long long>(other));
    return -5;
  }
  return 0;
}

}  // namespace ka7::driver
