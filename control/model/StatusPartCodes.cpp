/*
 * Looks up part codes by role and nosepiece roles by status bytes, both from fixed tables. A role
 * found from the bytes can be passed on to get its code, but Count has to be ruled out first
 * because it has no code of its own.
 */
#include "StatusPartCodes.h"

#include <array>

namespace {
// Entry i belongs to the role with enum value i. The assert below catches a missing row, but not
// two swapped ones.
const char* const kCodes[] = {
    "LHD10400",  // PrecenteredLamphouse
    "LHD10500",  // LedLamphouse
    "STG10100",  // MotorizedStage
    "STG10110",  // MotorizedStageEncoders
    "NSP11030",  // IntelligentDICNosepiece
    "NSP11040",  // MotorizedDICNosepiece
    "ZLK11110",  // ZlkNosepiece
    "ZLK11120",  // ZlkNosepieceMP
    "ZLK11130",  // ZlkNosepieceAutoCollar
    "FTI11210",  // IntelligentFilterTurret
    "FTM11220",  // MotorizedFilterTurret
    "FTM11230",  // MotorizedHQFilterTurret
    "FTM11250",  // MotorizedFilterTurret6
    "FTM11260",  // MotorizedQuadFilterTurret
    "ANL11410",  // Analyzer
    "TBM12110",  // MotorizedExPhTubeBase
    "TBP12120",  // PortTubeBase
    "TBA12130",  // AssistTubeBase
    "EMB20010",  // MainBranch
    "EMB20020",  // MotorizedMainBranch
    "EMB20030",  // MotorizedSubBranch
    "BAW11310",  // MotorizedBarrierWheel
};
static_assert(sizeof(kCodes) / sizeof(kCodes[0]) == size_t(StatusRole::Count), "one code per role");
}  // namespace

const QString& StatusPartCode(StatusRole role) {
  // Filled on the first call and kept, so the returned reference outlives the call.
  static const std::array<QString, size_t(StatusRole::Count)> codes = [] {
    std::array<QString, size_t(StatusRole::Count)> out;
    for (size_t i = 0; i < out.size(); ++i) out[i] = QString::fromLatin1(kCodes[i]);
    return out;
  }();
  // A role out of range, Count included, gives entry 0, "LHD10400", not an empty text.
  return codes[size_t(role) < codes.size() ? size_t(role) : 0];
}

StatusRole MotorizedNosepieceRole(uint8_t kind, uint8_t variant) {
  static constexpr struct {
    uint8_t kind, variant;
    StatusRole role;
  } kNosepieces[] = {
      {0x10, 0x01, StatusRole::MotorizedDICNosepiece},
      {0x10, 0x11, StatusRole::ZlkNosepiece},
      {0x10, 0x31, StatusRole::ZlkNosepieceMP},
      {0x11, 0x11, StatusRole::ZlkNosepieceAutoCollar},
  };
  // Both bytes must match: 0x11 selects different rows under kind 0x10 and kind 0x11.
  for (const auto& row : kNosepieces)
    if (row.kind == kind && row.variant == variant) return row.role;
  return StatusRole::Count;
}
