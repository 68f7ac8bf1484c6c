// What the TIRF commands ask of the device object.
#include "MetadataReader.h"
#include "MicDevice.h"

#include <cstring>

namespace ka7::driver {
namespace {
// A TIRF axis with no speed set by a data set yet runs at the middle speed.
constexpr int kTirfStartSpeed = 5;
}  // namespace

double CMicDevice::ObjectiveMagnification(const char16_t* code) {
  if (!code) return 0;
  char16_t key[8] = {};
  for (int i = 0; i < 8 && code[i] != 0; ++i) key[i] = code[i];
  // The objectives table read from the optics files at open holds the maker's values;
  // an objective it does not list is taken from what the body says is mounted.
  {
    std::lock_guard<std::mutex> meta(metadataLock_);
    if (const ObjectiveRecord* known = optics_.FindObjective(key); known && known->magnification > 0)
      return known->magnification;
  }
  const OpticsBlock* block = FindOpticsBlock(0);
  if (!block) return 0;
  const MIC_METADATA meta = MetadataCacheCopy();
  const auto* base = reinterpret_cast<const uint8_t*>(&meta) + block->offset;
  const size_t records = OpticsBlockSize(0) / sizeof(ObjectiveRecord);
  for (size_t i = 0; i < records; ++i) {
    ObjectiveRecord r;
    std::memcpy(&r, base + i * sizeof r, sizeof r);
    if (std::memcmp(r.code, key, sizeof key) == 0 && key[0] != 0) return r.magnification;
  }
  return 0;
}

void CMicDevice::FillTirfSpeeds(int32_t speeds[6]) {
  for (int k = 0; k < 6; ++k) {
    if (speeds[k] >= 1 && speeds[k] <= 9) {
      dsMemory_.tirfSpeed[k] = speeds[k];
      continue;
    }
    const int kept = dsMemory_.tirfSpeed[k].load();
    speeds[k] = kept >= 1 && kept <= 9 ? kept : kTirfStartSpeed;
  }
}

}  // namespace ka7::driver
