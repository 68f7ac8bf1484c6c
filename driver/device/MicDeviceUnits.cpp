// What the system, initialisation, I/O and unit command families ask of the
// device object: unit kinds and ports, the body's words, the metadata cache, the
// recipe engine's settings and the version of the server program.
#include "CameraDiscovery.h"
#include "Logger.h"
#include "MicDevice.h"
#include "OrvelDevice.h"
#include "FileOps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ka7::driver {

// Answers queries from state the device object holds, passes some on to its other methods, and
// copies cached tables out. Methods that read the metadata cache or the optics tables lock
// metadataLock_ themselves, so a caller must not already hold that mutex. An index out of range
// gives nullptr or 0, not an error code.
int CMicDevice::GetDiaLampLayout() { return lampKind_ == 1 ? 1 : 0; }

char* CMicDevice::GetUnitText(int index) { return index >= 0 && index < 7 ? unitTexts_[index] : nullptr; }

void CMicDevice::SignalDataSetDone() {
  // Nothing is signalled without a recipe or while modeWord is 1.
  if (recipe_ && recipe_->handOver.modeWord != 1) recipe_->handOver.dataSetDone.Set();
}

uint64_t CMicDevice::GetErrorMask() { return dsMemory_.verifyErrorMask; }

int CMicDevice::GetBodyVariantWord() { return GetStatusWord() & 0xFFFF; }

int CMicDevice::GetShutterPort(int shutter) { return shutter == 0 || shutter == 1 ? shutterKind_[shutter].load() : 0; }

// Units 0-1 index the turrets and 2-4 the branches, so unit 4 reads branchKind_[2].
int CMicDevice::GetMountingValue(int unit) {
  if (unit == 0 || unit == 1) return turretKind_[unit];
  if (unit >= 2 && unit <= 4) return branchKind_[unit - 2];
  return 0;
}

int CMicDevice::GetDiaLampKind() { return lampKind_; }

int CMicDevice::GetIOSignalWord() { return GetStatusWordFromArea(); }

int CMicDevice::CopyMetadataCache(MIC_METADATA* out) {
  std::lock_guard<std::mutex> meta(metadataLock_);
  std::memcpy(out, &metaCache_, sizeof metaCache_);
  return 0;
}

int CMicDevice::WriteLogicalRange(const MIC_METADATA& record) { return MetaData_SetLogicalRange(record); }

int CMicDevice::GetObjectiveCount() {
  std::lock_guard<std::mutex> meta(metadataLock_);
  return optics_.objectiveCount();
}

int CMicDevice::CopyObjectives(uint8_t* out, int most) {
  std::lock_guard<std::mutex> meta(metadataLock_);
  const auto& table = optics_.objectives();
  const int n = std::min(most, static_cast<int>(table.size()));
  // Records are packed end to end in a byte buffer; memcpy spares it any alignment need. With most
  // 10 and 4 objectives, 4 are copied.
  for (int i = 0; i < n; ++i) std::memcpy(out + static_cast<size_t>(i) * sizeof(ObjectiveRecord), &table[i], sizeof table[i]);
  return n;
}

int CMicDevice::CountCameras() {
  UdpSocket socket(discovery_);
  // An unusable socket also counts as 0 cameras.
  return socket.valid() ? socket.DiscoverAll() : 0;
}

int CMicDevice::ServerVersionText(char* text, int size) {
  if (size <= 0) return MIC_RESULT_OUT_OF_RANGE;
  // Emptied first, so a failed look-up leaves no stale text.
  text[0] = 0;
  // The server program ships with this library; its version is the build's.
  const std::string exe = COrvelDevices::FindServerExe();
  if (exe.empty() || !platform::FileExists(exe)) {
    log::Logger().Printf(-1, "CMicDevice::ServerVersionText: the server program is not found. [Err.%d]",
                         MIC_RESULT_UNAVAILABLE);
    return MIC_RESULT_UNAVAILABLE;
  }
  // Longer text is cut and still returns 0: size 4 keeps 3 characters and the terminator.
  std::snprintf(text, static_cast<size_t>(size), "%s", KA7_VERSION_TEXT);
  return 0;
}

}  // namespace ka7::driver
