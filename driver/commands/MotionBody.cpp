/*
 * Gives the motion command families their view of the open body by forwarding each call to the
 * command base or the device object, both held by reference and so required to outlive this one.
 * Nothing is cached here: Ranges copies the metadata record afresh on each call and decodes it
 * with RangesFromMetadata. The calls that need the inner device fetch its pointer each time and
 * have a fixed answer when there is none.
 */
#include "MotionBody.h"

#include "MetadataReader.h"
#include "MicDeviceBase.h"
#include "MicDeviceIf.h"
#include "OrvelDevice.h"

#include <cstring>
#include <memory>

namespace ka7::driver {
namespace {

// Bytes of the Z-keep values in the body's shared block.
constexpr size_t kAreaZKeep = 656;

}  // namespace

// Each range is two int32 words, lower then upper, so X has its lower bound at byte 9240 and its
// upper at 9244. For Z, lamp and collar only the upper word is taken. The struct's defaults are
// all overwritten, even by a zero from the record.
MotionRanges RangesFromMetadata(const MIC_METADATA& m) {
  MotionRanges r;
  r.xMin = MetadataWord(m, kMetaXRange);
  r.xMax = MetadataWord(m, kMetaXRange + 4);
  r.yMin = MetadataWord(m, kMetaYRange);
  r.yMax = MetadataWord(m, kMetaYRange + 4);
  r.zMax = MetadataWord(m, kMetaZRange + 4);
  r.lampMax = MetadataWord(m, kMetaLampRange + 4);
  r.collarMax = MetadataWord(m, kMetaCollarRange + 4);
  r.xLog[0] = MetadataWord(m, kMetaXRangeLog);
  r.xLog[1] = MetadataWord(m, kMetaXRangeLog + 4);
  r.yLog[0] = MetadataWord(m, kMetaYRangeLog);
  r.yLog[1] = MetadataWord(m, kMetaYRangeLog + 4);
  r.zLog[0] = MetadataWord(m, kMetaZRangeLog);
  r.zLog[1] = MetadataWord(m, kMetaZRangeLog + 4);
  // An empty logical range has not been read from the body.
  r.haveZLog = r.zLog[1] > r.zLog[0];
  return r;
}

int DeviceMotionBody::SendOverlap(const char* text) { return base_.SetCommand_Overlap(text); }
double DeviceMotionBody::FirmwareVersion() { return device_.GetVersion(); }
int DeviceMotionBody::RunDataSet(const MIC_DATA& request) { return device_.MIC_DataSet_Sub(request); }
int DeviceMotionBody::ReadFromStatus(uint64_t mask, MIC_DATA* out) { return device_.ReadFromStatus(mask, out); }
void DeviceMotionBody::MovingFlags(bool refresh, int* x, int* y, int* z) { device_.GetMovingFlags(x, y, z, refresh); }

MotionRanges DeviceMotionBody::Ranges() {
  // Kept on the heap because the record is large: the ranges alone lie past byte 9240.
  auto m = std::make_unique<MIC_METADATA>();
  device_.CopyMetadataCache(m.get());
  return RangesFromMetadata(*m);
}

int DeviceMotionBody::DiaLampKind() { return device_.GetDiaLampKind(); }
int DeviceMotionBody::WaitForZLK(int waitMs, int32_t* status, int32_t* offset, int32_t* z, int32_t* zlkSwitch) {
  return device_.WaitForZLK(waitMs, status, offset, z, zlkSwitch);
}
int DeviceMotionBody::WaitForDevice() { return base_.WaitForDevice(); }

void DeviceMotionBody::ZKeepValues(int32_t out[3]) {
  // Cleared first, so that a missing device or a failed area read leaves zeros.
  out[0] = out[1] = out[2] = 0;
  COrvelDevice* d = device_.GetDevice();
  if (!d) return;
  uint8_t area[kDeviceAreaSize] = {};
  if (d->ReadDeviceArea(area) != 0) return;
  std::memcpy(out, area + kAreaZKeep, 3 * sizeof(int32_t));
}

int DeviceMotionBody::ZDriveKeep(int32_t a, int32_t b, int32_t c) {
  COrvelDevice* d = device_.GetDevice();
  return d ? d->ZDriveKeep(a, b, c) : MIC_RESULT_UNAVAILABLE;
}

int DeviceMotionBody::EscapedFromZ() { return device_.EscapedFromZ(); }

bool DeviceMotionBody::Closing() { return device_.IsClosed() != 0; }

// Without a device the answer is false, so a missing device is not taken for device 0.
bool DeviceMotionBody::SimulatedBody() {
  COrvelDevice* d = device_.GetDevice();
  return d && d->deviceNumber == 0;
}

}  // namespace ka7::driver
