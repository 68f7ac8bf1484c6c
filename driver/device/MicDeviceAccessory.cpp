// The device object's waits for units that move on their own, the Z trace of an
// auto-focus run, the collar range check and the assist camera's address.
#include "CameraDiscovery.h"
#include "MetadataReader.h"
#include "Folders.h"
#include "LibraryAttach.h"
#include "Logger.h"
#include "MicDevice.h"
#include "OrvelDevice.h"
#include "Profile.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <thread>

namespace ka7::driver {
namespace {

// Objective records of the metadata record: 8 positions of 192 bytes from byte 8.
constexpr size_t kObjectiveRecords = 8, kObjectiveRecordSize = 192;
// Signed, since it is compared with the int nosepiece position, which counts from 1 here.
constexpr int kObjectiveSlots = 8;
// The nosepiece's range pair.
constexpr size_t kNosepieceRange = 9264;
// Where the logical-range read leaves the collar's range value.
constexpr size_t kCollarRangeValue = 9572;
// Caps the address text read from the settings file before the probe gets it; a dotted IPv4
// address needs 15 characters at most.
constexpr size_t kCameraIpMax = 20;

}  // namespace

// Lets the free wait and trace routines reach the body through this device object. It keeps
// nothing but a reference, so each method builds its own on the stack for one call.
class CMicDevice::AccessoryIoImpl : public AccessoryIo {
 public:
  explicit AccessoryIoImpl(CMicDevice& d) : d_(d) {}
  int Query(const char* text, int count, int32_t* values) override { return d_.GetCommandValues(text, count, values); }
  int Send(const char* text) override { return d_.SetCommand(text); }
  int RequestStatus(int type, int wait) override { return d_.Request_USBStatus(type, wait); }
  void Snapshot(uint8_t area[kDeviceAreaSize]) override { d_.Snapshot(area, nullptr); }
  bool Available() override { return d_.IsBodyAvailable(); }
  bool Closing() override { return d_.Closing(); }
  void Sleep(int ms) override { d_.SleepMs(ms); }
  // Taken from the steady clock, so differences between two readings hold even when the system
  // time is changed.
  int64_t Micros() override {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // Index 4 is the event that SetDeviceEvent(5) sets, as that function counts from 1.
  void WaitStatusChange(int ms) override { d_.devEvents_[4].Wait(ms); }

 private:
  CMicDevice& d_;
};

int CMicDevice::ReadProgrammableButtons() {
  std::lock_guard<std::recursive_mutex> lock(deviceLock_);
  // The skip works once: it is cleared here, buttons_ keeps its values, and the next call reads
  // the body again.
  if (buttonSkip_) {
    buttonSkip_ = 0;
    return 0;
  }
  COrvelDevice* d = current_.load();
  if (!d) return 0;
  AccessoryIoImpl io(*this);
  ReadProgrammableButtonValues(io, d->controllerType, version_, &buttons_);
  return 0;
}

CMicDevice::AccessoryKinds CMicDevice::accessoryKinds() {
  std::lock_guard<std::recursive_mutex> lock(deviceLock_);
  return {{turretKind_[0], turretKind_[1]},
          {branchKind_[0], branchKind_[1], branchKind_[2]},
          {shutterKind_[0], shutterKind_[1]},
          lampKind_,
          eyepieceKind_,
          collarFlag_};
}

void CMicDevice::SleepMs(int ms) {
  // A replaced sleep receives every value, zero and negative ones included; only the real sleep
  // filters them out.
  if (sleep_) return sleep_(ms);
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void CMicDevice::WaitForMovingOf_Accessory() {
  AccessoryIoImpl io(*this);
  WaitAccessoriesMoving(io, &accessoryWaitErrors_, version_ < 1.1);
}

int CMicDevice::WaitForMovingOf_ZLKOffset(int position) {
  log::TraceScope scope("CMicDevice::WaitForMovingOf_ZLKOffset", ": NosepiecePos(%d)", position);
  if (!current_.load()) {
    log::Logger().Printf(-1, "CMicDevice::WaitForMovingOf_ZLKOffset: Device is null. [Err.%d]", MIC_RESULT_UNAVAILABLE);
    return MIC_RESULT_UNAVAILABLE;
  }
  // For a position outside 1 to 8 these start values go to the wait unchanged.
  ZlkOffsetTarget t{position, 0, -1, 1};
  // Only positions that have an objective record can qualify, whatever the range says.
  if (position >= 1 && position <= kObjectiveSlots) {
    // Held only while the three words are copied, so the wait below does not keep other threads
    // from the metadata cache.
    std::lock_guard<std::mutex> meta(metadataLock_);
    t.rangeMin = MetadataWord(metaCache_, kNosepieceRange);
    t.rangeMax = MetadataWord(metaCache_, kNosepieceRange + 4);
    // Position 1 reads the word at byte 8, position 3 the one at 8 + 2 * 192 = 392.
    t.objectiveWord = MetadataWord(metaCache_, kObjectiveRecords + static_cast<size_t>(position - 1) * kObjectiveRecordSize);
  }
  AccessoryIoImpl io(*this);
  return WaitZlkOffset(io, t);
}

void CMicDevice::RecordZTrace() {
  log::TraceScope scope("CMicDevice::RecordZTrace");
  if (!current_.load()) {
    log::Logger().Printf(-1, "CMicDevice::RecordZTrace: Device is null. [Err.%d]", MIC_RESULT_UNAVAILABLE);
    return;
  }
  std::lock_guard<std::mutex> lock(zTraceLock_);
  AccessoryIoImpl io(*this);
  // The qualifier is needed: inside this member the plain name would find the member itself, not
  // the free function.
  driver::RecordZTrace(io, &zTrace_, log::Logger().level(), &accessoryWaitErrors_);
}

int CMicDevice::CheckCollarRange(int32_t* out) {
  // Read into a local record, so the metadata cache stays as it was. On failure the caller's value
  // is left untouched.
  MIC_METADATA record{};
  const int r = Reader().ReadLogicalRanges(Bit(KA7_META_BIT_Z_SOFT_LIMIT), &record);
  if (r != 0) return r;
  if (out) *out = MetadataWord(record, kCollarRangeValue);
  return 0;
}

bool CMicDevice::BodyCameraMac(MacAddress* mac) {
  if (cameraMac_) return cameraMac_(mac);
  int32_t bytes[6] = {};
  if (GetCommandValues("5828", 6, bytes) != 0) return false;
  for (int i = 0; i < 6; ++i) (*mac)[static_cast<size_t>(i)] = static_cast<uint8_t>(bytes[i]);
  // Six zeros count as no address. The caller's buffer has been written by then, so only the
  // return value tells whether it may be used.
  return std::any_of(std::begin(bytes), std::end(bytes), [](int32_t b) { return b != 0; });
}

void CMicDevice::AssistCameraAddress() {
  // With the simulator the answer comes from bit 6 of a status byte (0x40 gives 1); no network is
  // probed and no settings are written.
  if (simulator_ == 1) {
    uint8_t area[kDeviceAreaSize];
    Snapshot(area, nullptr);
    if ((area[kAreaPage2 + 44] >> 6) & 1) accessoryMask_ |= Bit(34);
    return;
  }
  if (!(accessoryMask_ & Bit(35))) return;
  const std::string file = SdkSettings::File();
  std::string text = platform::GetProfileString(file, "ASSIST_CAM", "CameraIP", "0.0.0.0");
  if (text.size() > kCameraIpMax) text.resize(kCameraIpMax);

  // The body knows its own camera's MAC address: only that camera's answer counts.
  MacAddress mac{};
  const bool macKnown = BodyCameraMac(&mac);
  // The text goes in as the remembered address and may come back changed. A null MAC tells the
  // probe that the body's own is not known. Bit 34 is only ever added here, not cleared.
  if (ProbeAssistCamera(&text, discovery_, [this](int ms) { SleepMs(ms); }, macKnown ? &mac : nullptr))
    accessoryMask_ |= Bit(34);
  // The placeholder for no address is not stored, so the file's entry stays as it is.
  if (text == "0.0.0.0") return;
  platform::MakeDirs(GetSharedDataFolderA());
  // A failed write is only logged; the accessory bit set above stands.
  if (!platform::WriteProfileString(file, "ASSIST_CAM", "CameraIP", text))
    log::Logger().Printf(-1, "CMicDevice::AssistCameraAddress: cannot write %s", file.c_str());
}

}  // namespace ka7::driver
