// The four status pages into the link's records, the control state of one
// equipment item, and the epi-LED switch invalidation.
#include <cstring>

#include "LinkEnv.h"
#include "MicProtocol.h"
#include "PositionPredicates.h"
#include "EquipmentRules.h"
#include "ObservationModes.h"
#include "LinkParts.h"

int32_t g_iDIALampType = 0;

namespace {

constexpr int kPageSize = 64;

int32_t SignedBE32(const uint8_t* p) { return int32_t(qmc::GetBE32(p)); }

bool SameBytes(const uint8_t* a, const uint8_t* b, int from, int to) {
  return std::memcmp(a + from, b + from, size_t(to - from + 1)) == 0;
}

// Placement of a pair of units from their two mount bytes: 1 when the first
// sits in its own place, 2 when swapped or when neither is mounted.
int32_t Placement(uint8_t first, uint8_t second) {
  const int a = first & 3;
  if (a == 1) return 1;
  if (a != 0) return 2;
  const int b = second & 3;
  if (b == 1) return 2;
  if (b != 0) return 1;
  return 2;
}

// Writes a decoded value into the current record and the update record when
// it differs, marking the update's usage bit. Only for fields the body has.
class DataWriter {
 public:
  DataWriter(QmcData& data, QmcData& update) : data_(data), update_(update) {}
  bool Has(int bit) const { return (data_.uiDataUsageMask & Bit(bit)) != 0; }
  void Set(int bit, int32_t QmcData::*field, int32_t value) {
    if (!Has(bit)) return;
    if (data_.*field == value) return;
    data_.*field = value;
    update_.*field = value;
    update_.uiDataUsageMask |= Bit(bit);
  }
  // Rows that ignore a value of 0.
  void SetNonZero(int bit, int32_t QmcData::*field, int32_t value) {
    if (value != 0) Set(bit, field, value);
  }
  bool SetIndexed(int bit, int32_t (QmcData::*array)[4], int index, int32_t value) {
    if (!Has(bit)) return false;
    if ((data_.*array)[index] == value) return false;
    (data_.*array)[index] = value;
    (update_.*array)[index] = value;
    update_.uiDataUsageMask |= Bit(bit);
    return true;
  }

 private:
  QmcData& data_;
  QmcData& update_;
};

// The same for dedicated fields; `second` picks the second usage mask.
class DedicatedWriter {
 public:
  DedicatedWriter(QmcDedicated& current, QmcDedicated& update) : cur_(current), upd_(update) {}
  bool Has(uint64_t bit, bool second = false) const {
    return ((second ? cur_.uiDedicatedUsageMask2 : cur_.uiDedicatedUsageMask) & bit) != 0;
  }
  void Set(uint64_t bit, int32_t QmcDedicated::*field, int32_t value, bool second = false) {
    if (cur_.*field == value) return;
    cur_.*field = value;
    upd_.*field = value;
    (second ? upd_.uiDedicatedUsageMask2 : upd_.uiDedicatedUsageMask) |= bit;
  }
  void SetIfHas(uint64_t bit, int32_t QmcDedicated::*field, int32_t value, bool second = false) {
    if (Has(bit, second)) Set(bit, field, value, second);
  }

 private:
  QmcDedicated& cur_;
  QmcDedicated& upd_;
};

int32_t& Ctl(QmcMetaData& m, int index) { return m.iControlMode[index]; }

}  // namespace

int32_t LampPercent(int64_t raw) {
  const double percent = double(raw) * 100.0 / 2100.0;
  if (percent <= 0.0) return 0;
  if (percent >= 100.0) return 100;
  return int32_t(percent);
}

bool SamePassword(const QString& a, const QString& b) {
  return a.toUtf8().left(kPasswordBytes) == b.toUtf8().left(kPasswordBytes);
}

bool MicProtocol::ParseDeviceConfiguration(const uint8_t* page) {
  if (!page) return false;
  LinkLogHex("STT-1", page, kPageSize, 1);
  uint8_t* stored = StatusPage[0];
  if (SameBytes(page, stored, 3, 47)) return false;
  std::memcpy(stored, page, kPageSize);

  g_iBodyModel = page[0] == 'A' ? 1 : 0;
  const uint64_t oldMask = AccessoryMask;
  const QmcMetaData oldModes = [&] {
    QmcMetaData m;
    std::memcpy(m.iControlMode, sMetaData.iControlMode, sizeof m.iControlMode);
    return m;
  }();

  uint64_t acc = ACC_BERTRAND_LENS;
  QmcMetaData& md = sMetaData;
  auto has = [&](int byte) { return (page[byte] & 1) != 0; };
  auto two = [&](int byte) { return page[byte] & 3; };

  switch (two(4)) {
    case 1: Ctl(md, kCtlNosepiece) = 1, acc |= ACC_NOSEPIECE | ACC_DIC_PRISM; break;
    case 2: Ctl(md, kCtlNosepiece) = 0, acc |= ACC_NOSEPIECE | ACC_DIC_PRISM; break;
    default: Ctl(md, kCtlNosepiece) = -1;
  }
  switch (two(5)) {
    case 1: Ctl(md, kCtlCondenser) = 1, acc |= ACC_CONDENSER; break;
    case 2: Ctl(md, kCtlCondenser) = 0, acc |= ACC_CONDENSER; break;
    default: Ctl(md, kCtlCondenser) = -1;
  }
  if (has(6)) acc |= ACC_DIC_POLARIZER;
  if (two(7) != 0) {
    acc |= ACC_TURRET1;
    Ctl(md, kCtlTurret1) = Ctl(md, kCtlTurret1Shutter) = page[8] & 1;
  } else {
    Ctl(md, kCtlTurret1) = Ctl(md, kCtlTurret1Shutter) = -1;
  }
  if (has(9)) acc |= ACC_TURRET_SHUTTER1;
  if (two(10) != 0) {
    acc |= ACC_TURRET2;
    Ctl(md, kCtlTurret2) = Ctl(md, kCtlTurret2Shutter) = page[11] & 1;
  } else {
    Ctl(md, kCtlTurret2) = Ctl(md, kCtlTurret2Shutter) = -1;
  }
  if (has(12)) acc |= ACC_TURRET_SHUTTER2;
  Ctl(md, kCtlTurretPlacement) = Placement(page[7], page[10]);
  if (has(13)) acc |= ACC_BARRIER1;
  if (has(14)) acc |= ACC_BARRIER2;
  if (has(15)) {
    acc |= ACC_LIGHTPATH;
    Ctl(md, kCtlLightPath) = g_iBodyModel == 0 ? 1 : 0;
  } else {
    Ctl(md, kCtlLightPath) = -1;
  }
  if (has(16)) acc |= ACC_ZSTAGE;
  if (has(17) && has(18)) {
    acc |= ACC_XYSTAGE;
    Ctl(md, kCtlXYStage) = 1;
  } else {
    Ctl(md, kCtlXYStage) = -1;
  }
  static const uint64_t kShutters[4] = {0, ACC_SHUTTER_EPI, ACC_SHUTTER_DIA, ACC_SHUTTER_AUX};
  acc |= kShutters[two(19)] | kShutters[two(20)];
  if (has(21) || has(22)) {
    acc |= ACC_DIA_LAMP;
    sDedicated.iDIALampType = page[22] & 1;
    LinkLog(QStringLiteral("DIA Lamp Type is ") + (sDedicated.iDIALampType == 1 ? QStringLiteral("Halogen")
                                                                                 : QStringLiteral("LED")),
            1);
  } else {
    sDedicated.iDIALampType = 0;
    LinkLog(QStringLiteral("DIA Lamp Type is NONE"), 1);
  }
  g_iDIALampType = sDedicated.iDIALampType;
  switch (two(23)) {
    case 1: acc |= ACC_EYEPIECE_CAMERAPORT | ACC_EYEPIECE_TUBEBASE, Ctl(md, kCtlTubeBase) = 1; break;
    case 2:
    case 3: acc |= ACC_EYEPIECE_CAMERAPORT, Ctl(md, kCtlTubeBase) = -1; break;
    default: Ctl(md, kCtlTubeBase) = -1;
  }
  if (has(24)) acc |= ACC_CORRECTION_COLLAR;
  if (has(25)) acc |= ACC_ZLK;
  if (two(26) != 0) {
    acc |= ACC_MOSA_MAIN_BRANCH1;
    Ctl(md, kCtlMosa1) = page[27] & 1;
  } else {
    Ctl(md, kCtlMosa1) = -1;
  }
  if (two(28) != 0) {
    acc |= ACC_MOSA_MAIN_BRANCH2;
    Ctl(md, kCtlMosa2) = page[29] & 1;
  } else {
    Ctl(md, kCtlMosa2) = -1;
  }
  if (two(30) != 0) {
    acc |= ACC_MOSA_SUB_BRANCH;
    const bool onFirst = two(30) == 1;
    Ctl(md, kCtlSubBranchHost) = onFirst ? 1 : 2;
    Ctl(md, kCtlMosaSub) = onFirst ? Ctl(md, kCtlMosa1) : Ctl(md, kCtlMosa2);
  } else {
    Ctl(md, kCtlMosaSub) = -1;
  }
  Ctl(md, kCtlBranchPlacement) = Placement(page[26], page[28]);
  if (has(31)) acc |= ACC_OPTZOOM;
  if (has(32)) acc |= ACC_ANALYZER_SLOT;
  if (has(33)) acc |= ACC_EPI_LED;
  if (has(34)) acc |= ACC_FERVOLUX;
  if (has(35)) acc |= ACC_EXTENSION_BOX;
  if (has(36)) acc |= ACC_JOY;
  if (has(43)) acc |= ACC_BRISA;

  if (LinkExecType() == kExecAssistCameraMode) acc = ACC_BERTRAND_LENS;
  AccessoryMask = acc;

  sMetaData.uiMetaDataUsageMask = MakeMetaDataUsageMask(acc);
  sData.uiDataUsageMask = MakeDataUsageMask(acc);
  sDedicated.uiDedicatedUsageMask = MakeDedicatedUsageMask(acc);
  sDedicated.uiDedicatedUsageMask2 = MakeDedicatedUsageMask2(acc);
  AccessoryToDataUsageMask(sMode.uiDataUsageMask, acc);

  return AccessoryMask != oldMask || !IsSameControlModes(sMetaData, oldModes);
}

bool MicProtocol::ParseChangeFlags(const uint8_t* page) {
  if (!page) return false;
  uint8_t* stored = StatusPage[0];
  uint64_t& M = sMetaDataRequery.uiMetaDataUsageMask;
  uint64_t& D = sDedicatedRequery.uiDedicatedUsageMask;
  if (bHigherV110) {
    if (SameBytes(page, stored, 62, 63)) return false;
    std::memcpy(stored + 62, page + 62, 2);
    LinkLogHex("STT-1$", stored, kPageSize, 1);
    M |= Bit(54);
  } else {
    if (SameBytes(page, stored, 48, 63)) return false;
    std::memcpy(stored + 48, page + 48, 16);
    LinkLogHex("STT-1#", stored, kPageSize, 1);
    const int B = LinkIsUsbConnection() ? 48 : 55;
    // Per change byte and bit: the metadata (M) or dedicated (D) bits to read again.
    struct Flag {
      int byte;
      int bit;
      bool meta;
      uint64_t bits;
    };
    static const Flag kFlags[] = {
        {0, 0, true, 0x1},
        {0, 1, true, 0x8},
        {0, 2, true, 0x2},
        {0, 3, true, 0x4},
        {0, 4, true, 0x20},
        {0, 5, true, 0x40},
        {0, 6, true, 0x80},
        {0, 7, true, 0x100},
        {1, 0, true, 0x200},
        {1, 1, true, 0x400},
        {1, 2, true, 0x800},
        {1, 3, true, 0x1000},
        {1, 4, true, 0x2000},
        {1, 5, true, 0x4000},
        {1, 6, false,
         QMC_DEDICATED_MASK_PART_CODES | QMC_DEDICATED_MASK_BARRIER_SIDES | QMC_DEDICATED_MASK_SYSTEM_NAME |
             QMC_DEDICATED_MASK_PASSWORD | QMC_DEDICATED_MASK_ASSIST_CAMERA_MAC_ADDRESS | QMC_DEDICATED_MASK_CROP},
        {2, 0, false, QMC_DEDICATED_MASK_0204 | QMC_DEDICATED_MASK_0208},
        {2, 1, false, QMC_DEDICATED_MASK_020C | QMC_DEDICATED_MASK_0304},
        {2, 2, false, QMC_DEDICATED_MASK_0210 | QMC_DEDICATED_MASK_0214},
        {2, 3, false, QMC_DEDICATED_MASK_0218 | QMC_DEDICATED_MASK_021C | QMC_DEDICATED_MASK_0228},
        {2, 4, false, QMC_DEDICATED_MASK_0310 | QMC_DEDICATED_MASK_0314},
        {2, 5, false, QMC_DEDICATED_MASK_0308},
        {2, 6, false, QMC_DEDICATED_MASK_0318 | QMC_DEDICATED_MASK_031C},
        {2, 7, false, QMC_DEDICATED_MASK_0300},
        {3, 0, false, QMC_DEDICATED_MASK_1200 | QMC_DEDICATED_MASK_1200_SECOND},
        {3, 1, false, QMC_DEDICATED_MASK_1300},
        {3, 2, false, QMC_DEDICATED_MASK_1400},
        {3, 3, false, QMC_DEDICATED_MASK_1204 | QMC_DEDICATED_MASK_1220},
        {3, 4, false, QMC_DEDICATED_MASK_1224 | QMC_DEDICATED_MASK_1228},
        {3, 5, true, 0x40000000},
        {3, 6, true, 0x10000000},
        {3, 7, true, 0x20000000},
        {4, 0, false, QMC_DEDICATED_MASK_1508},
        {4, 1, false, QMC_DEDICATED_MASK_150C},
        {4, 2, false, QMC_DEDICATED_MASK_1510},
        {4, 3, false, QMC_DEDICATED_MASK_1514},
        {4, 4, false, QMC_DEDICATED_MASK_1314},
        {4, 5, false, QMC_DEDICATED_MASK_0220},
        {4, 6, false, QMC_DEDICATED_MASK_0324},
        {4, 7, false, QMC_DEDICATED_MASK_1318},
        {5, 3, false, QMC_DEDICATED_MASK_1310},
        {5, 4, false, QMC_DEDICATED_MASK_0230},
        {5, 7, false, QMC_DEDICATED_MASK_DIA_LAMP_TYPE},
        {6, 7, false, QMC_DEDICATED_MASK_0330},
    };
    for (const Flag& f : kFlags)
      if (stored[B + f.byte] & (1 << f.bit)) (f.meta ? M : D) |= f.bits;
  }
  return M != 0 || D != 0 || sDedicatedRequery.uiDedicatedUsageMask2 != 0;
}

bool MicProtocol::ParseState(const uint8_t* page) {
  if (!page) return false;
  LinkLogHex("STT-2", page, kPageSize, 1);
  uint8_t* stored = StatusPage[1];
  if (SameBytes(page, stored, 3, 63)) return false;
  std::memcpy(stored, page, kPageSize);
  InitQmcData(sDataUpdate);

  DataWriter w(sData, sDataUpdate);
  const uint8_t* p = page;
  w.Set(3, &QmcData::iNosepiece, p[3] & 7);
  w.Set(34, &QmcData::iDICPrism, (p[3] >> 4) & 1);
  w.Set(8, &QmcData::iCondenser, p[4] & 7);
  w.Set(35, &QmcData::iDICPolarizer, (p[4] >> 4) & 1);
  w.Set(4, &QmcData::iTurret1Pos, p[5] & 7);
  w.Set(5, &QmcData::iTurret1Shutter, (p[5] >> 4) & 1);
  w.Set(6, &QmcData::iTurret2Pos, p[6] & 7);
  w.Set(7, &QmcData::iTurret2Shutter, (p[6] >> 4) & 1);
  w.Set(24, &QmcData::iBarrier1, p[7] & 7);
  w.Set(25, &QmcData::iBarrier2, (p[7] >> 4) & 7);
  w.Set(9, &QmcData::iLightPath, p[8] & 7);

  // Which shutter each turret drives comes from the stored page 1.
  const int assign1 = StatusPage[0][19] & 3;
  const int assign2 = StatusPage[0][20] & 3;
  struct Shutter {
    int bit;
    int32_t QmcData::*field;
    int value;
  };
  static const Shutter kShutters[] = {{10, &QmcData::iShutterEpi, 1},
                                      {11, &QmcData::iShutterDIA, 2},
                                      {12, &QmcData::iShutterAux, 3}};
  for (const Shutter& s : kShutters) {
    if (assign1 == s.value) w.Set(s.bit, s.field, (p[9] & 3) == 1 ? 1 : 0);
    else if (assign2 == s.value) w.Set(s.bit, s.field, (p[9] & 0x30) == 0x10 ? 1 : 0);
  }

  w.Set(0, &QmcData::iZPos, SignedBE32(p + 10));
  w.Set(49, &QmcData::iZReference, SignedBE32(p + 14));
  w.Set(1, &QmcData::iXPos, SignedBE32(p + 18));
  w.Set(50, &QmcData::iXReference, SignedBE32(p + 22));
  w.Set(2, &QmcData::iYPos, SignedBE32(p + 26));
  w.Set(51, &QmcData::iYReference, SignedBE32(p + 30));
  const bool halogen = sDedicated.iDIALampType == 1;
  w.Set(27, &QmcData::iDIALampPos, LampPercent(qmc::GetBE16(p + (halogen ? 38 : 34))));
  w.Set(26, &QmcData::iDIALampSwitch, p[halogen ? 37 : 36] & 1);
  w.Set(28, &QmcData::iTubeBaseCamPort, p[40] & 1);
  w.Set(29, &QmcData::iTubeBaseTurret, (p[40] >> 4) & 7);
  w.SetNonZero(31, &QmcData::iMosaMainBranch1, p[41] & 3);
  w.SetNonZero(32, &QmcData::iMosaMainBranch2, (p[41] >> 2) & 3);
  w.SetNonZero(33, &QmcData::iMosaSubBranch, (p[41] >> 4) & 3);
  w.Set(30, &QmcData::iCorrectionCollar, qmc::GetBE16(p + 42));
  w.SetNonZero(21, &QmcData::iZoom, p[44] & 3);
  w.Set(36, &QmcData::iAnalyzer, (p[44] >> 2) & 1);
  w.Set(41, &QmcData::iBertrandLens, (p[44] >> 4) & 1);
  w.Set(48, &QmcData::iCamera, (p[44] >> 6) & 1);

  if (w.Has(38)) {
    const int32_t channel = p[45] & 7;
    const int32_t old = sData.iEpiLedUnit;
    sData.iEpiLedUnit = channel;
    sDataUpdate.iEpiLedUnit = channel;
    if (channel != 0 && channel != old) {
      sDataUpdate.uiDataUsageMask |= Bit(38);
      LinkLog(QStringLiteral("### ParseState: QMC_DATA_MASK_EPILED_UNIT: Unit%1").arg(channel), 2);
    }
  }
  const int32_t channel = sData.iEpiLedUnit;
  if (channel >= 1 && channel <= 4) {
    const int32_t on = (p[45] >> 7) & 1;
    const int32_t step = (p[45] >> 4) & 7;
    if (w.SetIndexed(40, &QmcData::iEpiLedSwitch, channel - 1, on))
      LinkLog(QStringLiteral("### ParseState: QMC_DATA_MASK_EPILED_SWITCH: Unit%1 %2")
                  .arg(channel)
                  .arg(on ? QStringLiteral("ON") : QStringLiteral("OFF")),
              2);
    if (w.SetIndexed(39, &QmcData::iEpiLedPos, channel - 1, step))
      LinkLog(QStringLiteral("### ParseState: QMC_DATA_MASK_EPILED_POS: Unit%1 Position%2").arg(channel).arg(step), 2);
  }

  w.Set(15, &QmcData::iFervoluxSwitch, p[46] & 1);
  w.Set(14, &QmcData::iFervoluxShutter, (p[46] >> 1) & 1);
  w.SetNonZero(13, &QmcData::iFervoluxPos, (p[46] >> 4) & 7);
  w.Set(22, &QmcData::iZEscape, (p[50] >> 4) & 1);
  w.Set(52, &QmcData::iZLimitState, p[50] & 3);
  w.Set(53, &QmcData::iXLimitState, p[51] & 3);
  w.Set(54, &QmcData::iYLimitState, (p[51] >> 4) & 3);
  w.Set(55, &QmcData::iCollarLimitState, p[52] & 3);

  DedicatedWriter d(sDedicated, sDedicatedUpdate);
  d.SetIfHas(QMC_DEDICATED_MASK_022C, &QmcDedicated::iSet022C, (p[48] >> 4) & 1);
  if (d.Has(QMC_DEDICATED_MASK_1200)) {
    const int32_t v = p[49] & 3;
    if (sDedicated.iSet1200[0] != v) {
      sDedicated.iSet1200[0] = sDedicatedUpdate.iSet1200[0] = v;
      sDedicatedUpdate.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_1200;
    }
  }
  d.SetIfHas(QMC_DEDICATED_MASK_1500, &QmcDedicated::iSet1500, (p[49] >> 4) & 3);
  d.SetIfHas(QMC_DEDICATED_MASK_131C, &QmcDedicated::iSet131C, bHigherV220 ? (p[49] >> 6) & 3 : (p[49] >> 7) & 1);
  d.SetIfHas(QMC_DEDICATED_MASK_1504, &QmcDedicated::iSet1504, (p[50] >> 7) & 1);
  return true;
}

bool MicProtocol::ParseStatusPage3(const uint8_t* page) {
  if (!page) return false;
  LinkLogHex("STT-3", page, kPageSize, 1);
  uint8_t* stored = StatusPage[2];
  if (SameBytes(page, stored, 3, 63)) return false;
  std::memcpy(stored, page, kPageSize);
  InitQmcData(sDataUpdate);

  DedicatedWriter d(sDedicated, sDedicatedUpdate);
  d.SetIfHas(QMC_DEDICATED_MASK_1210, &QmcDedicated::iSet1210, (page[7] >> 5) & 1);
  d.SetIfHas(QMC_DEDICATED_MASK_1214, &QmcDedicated::iSet1214, (page[7] >> 4) & 1);
  d.Set(QMC_DEDICATED_MASK_0224, &QmcDedicated::iSet0224, page[21] & 1);
  d.Set(QMC_DEDICATED_MASK_6000, &QmcDedicated::iSet6000, page[30] & 1);
  d.Set(QMC_DEDICATED_MASK_6004, &QmcDedicated::iSet6004, page[31] & 1);
  d.Set(QMC_DEDICATED_MASK2_600C, &QmcDedicated::iSet600C, (page[30] >> 1) & 1, true);

  DataWriter w(sData, sDataUpdate);
  w.Set(17, &QmcData::iZLKOffset, SignedBE32(page + 8));
  w.Set(16, &QmcData::iZLKSwitch, (page[12] & 0x02) ? 1 : 2);
  w.Set(19, &QmcData::iZLKDM, (page[12] & 0x08) ? 1 : 2);

  const int C = LinkIsUsbConnection() ? 48 : 56;
  const uint8_t modeBits = page[C] | page[C + 1];
  if (page[C] != 0 || page[C + 1] != 0)
    for (int k = 0; k < 8; ++k)
      if (modeBits & (1 << k)) sModeRequery.sEntry[k].uiDataUsageMask = sMode.uiDataUsageMask | Bit(60);
  if (page[C + 2] & 0x11) sDedicatedRequery.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_SLOTS;

  return sDedicatedRequery.uiDedicatedUsageMask != 0 || sDedicatedRequery.uiDedicatedUsageMask2 != 0 ||
         AnyModeEntryUsed(sModeRequery);
}

bool MicProtocol::ParseStatusPage4(const uint8_t* page) {
  if (!page) return false;
  LinkLogHex("STT-4", page, kPageSize, 1);
  uint8_t* stored = StatusPage[3];
  if (stored[0] != 0 && SameBytes(page, stored, 3, 63)) return false;
  std::memcpy(stored, page, kPageSize);
  InitQmcData(sDataUpdate);
  InitQmcDedicated(sDedicatedUpdate);

  DedicatedWriter d(sDedicated, sDedicatedUpdate);
  d.SetIfHas(QMC_DEDICATED_MASK2_1238, &QmcDedicated::iSet1238, page[20] & 3, true);
  d.SetIfHas(QMC_DEDICATED_MASK2_123C, &QmcDedicated::iSet123C, (page[19] >> 2) & 1, true);

  // Brisa units 1..4: switches in the low and high nibbles of bytes 23 and
  // 24, positions in bytes 25..28. The update record always takes them.
  const int32_t switches[4] = {page[23] & 1, (page[23] >> 4) & 1, page[24] & 1, (page[24] >> 4) & 1};
  if (sData.uiDataUsageMask & Bit(43))
    for (int u = 0; u < 4; ++u) {
      sDataUpdate.iBrisaSwitch[u] = switches[u];
      if (sData.iBrisaSwitch[u] != switches[u]) {
        sData.iBrisaSwitch[u] = switches[u];
        sDataUpdate.uiDataUsageMask |= Bit(43);
      }
    }
  if (sData.uiDataUsageMask & Bit(42))
    for (int u = 0; u < 4; ++u) {
      const int32_t pos = page[25 + u];
      sDataUpdate.iBrisaPos[u] = pos;
      if (sData.iBrisaPos[u] != pos) {
        sData.iBrisaPos[u] = pos;
        sDataUpdate.uiDataUsageMask |= Bit(42);
      }
    }
  return true;
}

void MicProtocol::InvalidateEpiLedSwitch(int channel) {
  if (channel >= 1 && channel <= 4) sData.iEpiLedSwitch[channel - 1] = -1;
}

void MicProtocol::ApplyControlStateForItem(int item) {
  if (item < 0 || item >= 100) return;
  const int32_t state = IsBlankOrUnmount(sDedicated.sPartCodeTable[item].sPartCode) ? -1 : 2;
  int32_t* ctl = sMetaData.iControlMode;
  // A unit the body reports as intelligent or motorized keeps its mode.
  auto replaceable = [&](int index) { return ctl[index] != 0 && ctl[index] != 1; };
  auto replace = [&](int index) {
    if (replaceable(index)) ctl[index] = state;
  };
  auto turret = [&](int which) {
    const int pos = which == 1 ? kCtlTurret1 : kCtlTurret2;
    const int shutter = which == 1 ? kCtlTurret1Shutter : kCtlTurret2Shutter;
    if (replaceable(pos)) ctl[pos] = ctl[shutter] = state;
  };
  switch (item) {
    case 2: replace(kCtlCondenser); break;
    case 10: replace(kCtlXYStage); break;
    case 11: replace(kCtlNosepiece); break;
    case 12:
    case 13: {
      const int placement = ctl[kCtlTurretPlacement];
      if (placement == 1) turret(item == 12 ? 1 : 2);
      else if (placement == 2) turret(item == 12 ? 2 : 1);
      break;
    }
    case 21: replace(kCtlTubeBase); break;
    case 40:
    case 50: {
      const int placement = ctl[kCtlBranchPlacement];
      if (placement == 1) replace(item == 40 ? kCtlMosa1 : kCtlMosa2);
      else if (placement == 2) replace(item == 40 ? kCtlMosa2 : kCtlMosa1);
      break;
    }
    case 41:
    case 51:
      if (ctl[kCtlSubBranchHost] == 1) ctl[kCtlMosaSub] = ctl[kCtlMosa1];
      else if (ctl[kCtlSubBranchHost] == 2) ctl[kCtlMosaSub] = ctl[kCtlMosa2];
      break;
    default: break;
  }

  // The epi-module entries of the mirror: a branch unit that carries its own
  // epi module names the module for the branch's module slot.
  for (int group = 0; group < 2; ++group)
    for (QmcUnitEntry& e : g_sDedicated.sUnit[group]) {
      if (e.iEquipmentItem != item) continue;
      QString code = g_sDedicated.sPartCodeTable[item].sPartCode;
      if (item == 44 && IsSimpleEpiModule(g_sDedicated, true)) code = g_sDedicated.sPartCodeTable[40].sPartCode;
      if (item == 54 && IsSimpleEpiModule(g_sDedicated, false)) code = g_sDedicated.sPartCodeTable[50].sPartCode;
      e.sName = EpiModuleName(code);
      e.bMounted = IsEpiModuleOfKind(code, group) ? 1 : 0;
    }
}
