// The four status pages into the link's records, the control state of one
// equipment item, and the epi-LED switch invalidation.
#include <cstring>

#include "LinkEnv.h"
#include "MicProtocol.h"
#include "PositionPredicates.h"
#include "EquipmentRules.h"
#include "ObservationModes.h"
#include "LinkParts.h"
#include "Ka7StatusPages.h"

// Mirrors sDedicated.iDIALampType, refreshed by ParseDeviceConfiguration: 1 for halogen, 0 for
// LED. It is also 0 when no lamp is fitted, so only ACC_DIA_LAMP tells those two cases apart.
int32_t g_iDIALampType = 0;

namespace page1 = ka7::status::page1;
namespace page2 = ka7::status::page2;
namespace page3 = ka7::status::page3;
namespace page4 = ka7::status::page4;

namespace {

constexpr int kPageSize = ka7::status::kPageSize;
constexpr int kContents = ka7::status::kContents;

// Positions and offsets travel as big-endian two's complement, so the bytes FF FF FF FF give -1.
int32_t SignedBE32(const uint8_t* p) { return int32_t(qmc::GetBE32(p)); }

// Both ends are inclusive: from 4 to 7 compares four bytes. Callers therefore pass kPageSize - 1,
// not kPageSize, as the last index.
bool SameBytes(const uint8_t* a, const uint8_t* b, int from, int to) {
  return std::memcmp(a + from, b + from, size_t(to - from + 1)) == 0;
}

// Placement of a pair of units from their two mount bytes: 1 when the first
// sits in its own place, 2 when swapped or when neither is mounted.
int32_t Placement(uint8_t first, uint8_t second) {
  // Only the low two bits count, and the second unit is consulted only when the first reads 0. So
  // (1, x) gives 1 and (2, x) gives 2, while (0, 1) gives 2, because the second unit sits in the
  // first place, and (0, 2) gives 1.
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
  // The current record's mask decides, since it reflects the accessories found on page 1; the
  // update's mask only collects what changed.
  bool Has(int bit) const { return (data_.uiDataUsageMask & Bit(bit)) != 0; }
  // An equal value leaves the update record untouched, so after a page is parsed its usage bits
  // name just the fields that moved.
  void Set(int bit, int32_t QmcData::*field, int32_t value) {
    if (!Has(bit)) return;
    if (data_.*field == value) return;
    data_.*field = value;
    update_.*field = value;
    update_.uiDataUsageMask |= Bit(bit);
  }
  // Rows that ignore a value of 0.
  void SetNonZero(int bit, int32_t QmcData::*field, int32_t value) {
    // A zero leaves the last known position in place instead of overwriting it.
    if (value != 0) Set(bit, field, value);
  }
  // Returns true only when the element really changed, which lets the caller log transitions. One
  // usage bit covers the whole array, so the update mask alone does not tell which element moved.
  // The index is not checked here; the caller keeps it within 0..3.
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
  // Unlike DataWriter::Set, this does not look at the usage mask, so it suits fields that do not
  // depend on an accessory. SetIfHas adds that check.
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

// Scales a raw reading where 2100 is full brightness, clamps to 0..100 and drops the fraction:
// 1050 gives 50, 2099 gives 99 and 20 gives 0.
int32_t LampPercent(int64_t raw) {
  const double percent = double(raw) * 100.0 / 2100.0;
  if (percent <= 0.0) return 0;
  if (percent >= 100.0) return 100;
  return int32_t(percent);
}

// Only the first kPasswordBytes bytes of the UTF-8 form take part, so two texts that differ after
// that point count as equal. The limit counts bytes, not characters, so non-ASCII text reaches it
// sooner.
bool SamePassword(const QString& a, const QString& b) {
  return a.toUtf8().left(kPasswordBytes) == b.toUtf8().left(kPasswordBytes);
}

// Rebuilds the accessory mask, the control modes and the usage masks from page 1. Returns true
// only when the accessories or the modes differ from before, not merely because the page did. The
// other parsers filter their fields through these masks, so this page has to be taken before their
// results mean anything.
bool MicProtocol::ParseDeviceConfiguration(const uint8_t* page) {
  if (!page) return false;
  LinkLogHex("STT-1", page, kPageSize, 1);
  uint8_t* stored = StatusPage[0];
  // The comparison stops before the change bytes, which belong to ParseChangeFlags; a change flag
  // alone must not trigger a full reconfiguration.
  if (SameBytes(page, stored, kContents, page1::ChangeMaskA - 1)) return false;
  std::memcpy(stored, page, kPageSize);

  // Set before the light path is handled below, since that mode depends on the body model.
  g_iBodyModel = page[ka7::status::kBodyCode] == ka7::status::kBodyCodeA ? 1 : 0;
  // The old mask and modes are saved before anything is overwritten, because the return value
  // compares against them.
  const uint64_t oldMask = AccessoryMask;
  const QmcMetaData oldModes = [&] {
    QmcMetaData m;
    std::memcpy(m.iControlMode, sMetaData.iControlMode, sizeof m.iControlMode);
    return m;
  }();

  // The mask starts afresh with just the Bertrand lens, so a unit that has been removed loses its
  // bit.
  uint64_t acc = ACC_BERTRAND_LENS;
  QmcMetaData& md = sMetaData;
  auto has = [&](int byte) { return (page[byte] & 1) != 0; };
  auto two = [&](int byte) { return page[byte] & 3; };

  // Codes 1 and 2 both mean the unit is present, with mode 1 or 0; codes 0 and 3 give mode -1 and
  // no accessory bit. The DIC prism has no byte of its own here and follows the nosepiece.
  switch (two(page1::Nosepiece)) {
    case 1: Ctl(md, kCtlNosepiece) = 1, acc |= ACC_NOSEPIECE | ACC_DIC_PRISM; break;
    case 2: Ctl(md, kCtlNosepiece) = 0, acc |= ACC_NOSEPIECE | ACC_DIC_PRISM; break;
    default: Ctl(md, kCtlNosepiece) = -1;
  }
  switch (two(page1::Condenser)) {
    case 1: Ctl(md, kCtlCondenser) = 1, acc |= ACC_CONDENSER; break;
    case 2: Ctl(md, kCtlCondenser) = 0, acc |= ACC_CONDENSER; break;
    default: Ctl(md, kCtlCondenser) = -1;
  }
  if (has(page1::DicPolarizer)) acc |= ACC_DIC_POLARIZER;
  // A nonzero mount code counts as present, whichever place the turret sits in. Position and
  // shutter share one mode, while the shutter's accessory bit comes from its own byte.
  if (two(page1::Turret1) != 0) {
    acc |= ACC_TURRET1;
    Ctl(md, kCtlTurret1) = Ctl(md, kCtlTurret1Shutter) = page[page1::Turret1_Motorized] & 1;
  } else {
    Ctl(md, kCtlTurret1) = Ctl(md, kCtlTurret1Shutter) = -1;
  }
  if (has(page1::Turret1_Shutter)) acc |= ACC_TURRET_SHUTTER1;
  if (two(page1::Turret2) != 0) {
    acc |= ACC_TURRET2;
    Ctl(md, kCtlTurret2) = Ctl(md, kCtlTurret2Shutter) = page[page1::Turret2_Motorized] & 1;
  } else {
    Ctl(md, kCtlTurret2) = Ctl(md, kCtlTurret2Shutter) = -1;
  }
  if (has(page1::Turret2_Shutter)) acc |= ACC_TURRET_SHUTTER2;
  // Records which physical place each turret occupies; ApplyControlStateForItem uses it to map a
  // part item to the right turret.
  Ctl(md, kCtlTurretPlacement) = Placement(page[page1::Turret1], page[page1::Turret2]);
  if (has(page1::FilterwheelBarrier1)) acc |= ACC_BARRIER1;
  if (has(page1::FilterwheelBarrier2)) acc |= ACC_BARRIER2;
  if (has(page1::LightPath)) {
    acc |= ACC_LIGHTPATH;
    // The light path's mode follows from the body, not from a page byte: 1 on body model 0,
    // otherwise 0.
    Ctl(md, kCtlLightPath) = g_iBodyModel == 0 ? 1 : 0;
  } else {
    Ctl(md, kCtlLightPath) = -1;
  }
  if (has(page1::ZStage)) acc |= ACC_ZSTAGE;
  // The stage counts only when both axes are reported; a single axis leaves the mode at -1.
  if (has(page1::XStage) && has(page1::YStage)) {
    acc |= ACC_XYSTAGE;
    Ctl(md, kCtlXYStage) = 1;
  } else {
    Ctl(md, kCtlXYStage) = -1;
  }
  // Indexed by the two-bit assignment code of each shutter: 0 none, 1 epi, 2 dia, 3 aux. Codes 1
  // and 3, for example, yield the epi and aux bits. ParseState decodes the same codes to route the
  // shutter states.
  static const uint64_t kShutters[4] = {0, ACC_SHUTTER_EPI, ACC_SHUTTER_DIA, ACC_SHUTTER_AUX};
  acc |= kShutters[two(page1::Shutter1)] | kShutters[two(page1::Shutter2)];
  if (has(page1::Dia_LED) || has(page1::Dia_Halogen)) {
    acc |= ACC_DIA_LAMP;
    // Halogen wins when both lamp bits are set, as only the halogen bit is looked at.
    sDedicated.iDIALampType = page[page1::Dia_Halogen] & 1;
    LinkLog(QStringLiteral("DIA Lamp Type is ") + (sDedicated.iDIALampType == 1 ? QStringLiteral("Halogen")
                                                                                 : QStringLiteral("LED")),
            1);
  } else {
    sDedicated.iDIALampType = 0;
    LinkLog(QStringLiteral("DIA Lamp Type is NONE"), 1);
  }
  g_iDIALampType = sDedicated.iDIALampType;
  // Code 1 is a camera port with a turret in the tube base; 2 and 3 give the camera port alone, so
  // the tube base mode stays -1.
  switch (two(page1::Eyepiece_TubeBase)) {
    case 1: acc |= ACC_EYEPIECE_CAMERAPORT | ACC_EYEPIECE_TUBEBASE, Ctl(md, kCtlTubeBase) = 1; break;
    case 2:
    case 3: acc |= ACC_EYEPIECE_CAMERAPORT, Ctl(md, kCtlTubeBase) = -1; break;
    default: Ctl(md, kCtlTubeBase) = -1;
  }
  if (has(page1::Correction_Collar)) acc |= ACC_CORRECTION_COLLAR;
  if (has(page1::ZLK)) acc |= ACC_ZLK;
  if (two(page1::MOSA_MainBranch1) != 0) {
    acc |= ACC_MOSA_MAIN_BRANCH1;
    Ctl(md, kCtlMosa1) = page[page1::MOSA_MainBranch1_Motorized] & 1;
  } else {
    Ctl(md, kCtlMosa1) = -1;
  }
  if (two(page1::MOSA_MainBranch2) != 0) {
    acc |= ACC_MOSA_MAIN_BRANCH2;
    Ctl(md, kCtlMosa2) = page[page1::MOSA_MainBranch2_Motorized] & 1;
  } else {
    Ctl(md, kCtlMosa2) = -1;
  }
  if (two(page1::MOSA_SubBranch1) != 0) {
    acc |= ACC_MOSA_SUB_BRANCH;
    // The sub branch has no motorized byte of its own and takes the mode of the main branch that
    // hosts it. Both main branch modes must therefore be set before this point.
    const bool onFirst = two(page1::MOSA_SubBranch1) == 1;
    Ctl(md, kCtlSubBranchHost) = onFirst ? 1 : 2;
    Ctl(md, kCtlMosaSub) = onFirst ? Ctl(md, kCtlMosa1) : Ctl(md, kCtlMosa2);
  } else {
    Ctl(md, kCtlMosaSub) = -1;
  }
  Ctl(md, kCtlBranchPlacement) = Placement(page[page1::MOSA_MainBranch1], page[page1::MOSA_MainBranch2]);
  if (has(page1::OPT_Zoom)) acc |= ACC_OPTZOOM;
  if (has(page1::Analyzer_Slot)) acc |= ACC_ANALYZER_SLOT;
  if (has(page1::Epi_LED)) acc |= ACC_EPI_LED;
  if (has(page1::Fervolux)) acc |= ACC_FERVOLUX;
  if (has(page1::Extension_Box)) acc |= ACC_EXTENSION_BOX;
  if (has(page1::JOY)) acc |= ACC_JOY;
  if (has(page1::Brisa)) acc |= ACC_BRISA;

  // In assist camera mode the accessories found above are dropped, so the usage masks below are
  // built from the Bertrand lens alone. The control modes already written stay as they are.
  if (LinkExecType() == kExecAssistCameraMode) acc = ACC_BERTRAND_LENS;
  AccessoryMask = acc;

  // The usage masks of all the records are derived from the one accessory mask, so they have to be
  // refreshed together; DataWriter and DedicatedWriter accept a field only if its bit is set here.
  sMetaData.uiMetaDataUsageMask = MakeMetaDataUsageMask(acc);
  sData.uiDataUsageMask = MakeDataUsageMask(acc);
  sDedicated.uiDedicatedUsageMask = MakeDedicatedUsageMask(acc);
  sDedicated.uiDedicatedUsageMask2 = MakeDedicatedUsageMask2(acc);
  AccessoryToDataUsageMask(sMode.uiDataUsageMask, acc);

  return AccessoryMask != oldMask || !IsSameControlModes(sMetaData, oldModes);
}

// Turns the change notice on page 1 into requests for data to read again. Requests are ORed into
// the requery records, so ones not yet served survive. An unchanged notice returns false even if
// older requests are still pending.
bool MicProtocol::ParseChangeFlags(const uint8_t* page) {
  if (!page) return false;
  uint8_t* stored = StatusPage[0];
  uint64_t& M = sMetaDataRequery.uiMetaDataUsageMask;
  uint64_t& D = sDedicatedRequery.uiDedicatedUsageMask;
  if (bHigherV110) {
    // These bodies send a two-byte update counter instead of flags. It tells only that something
    // changed, so the change table is requested to find out what.
    if (SameBytes(page, stored, page1::UpdateCounter, page1::UpdateCounter + 1)) return false;
    std::memcpy(stored + page1::UpdateCounter, page + page1::UpdateCounter, 2);
    LinkLogHex("STT-1$", stored, kPageSize, 1);
    M |= Bit(KA7_QMC_META_BIT_CHANGE_TABLE);
  } else {
    if (SameBytes(page, stored, page1::ChangeMaskA, kPageSize - 1)) return false;
    std::memcpy(stored + page1::ChangeMaskA, page + page1::ChangeMaskA, kPageSize - page1::ChangeMaskA);
    LinkLogHex("STT-1#", stored, kPageSize, 1);
    // The body keeps separate change bytes for USB and for other connections; reading the wrong
    // set would miss this link's changes.
    const int B = LinkIsUsbConnection() ? page1::ChangeMaskA : page1::ChangeMaskB;
    // Per change byte and bit: the metadata (M) or dedicated (D) bits to read again.
    struct Flag {
      int byte;
      int bit;
      bool meta;
      uint64_t bits;
    };
    // Byte offsets count from B. If the third change byte is 0x20, row {2, 5} matches and
    // QMC_DEDICATED_MASK_0308 is requested. A set bit without a row is ignored.
    static const Flag kFlags[] = {
        {0, 0, true, Bit(KA7_META_BIT_OBJECTIVES)},
        {0, 1, true, Bit(KA7_META_BIT_CONDENSER_NAMES)},
        {0, 2, true, Bit(KA7_META_BIT_TURRET1_NAMES)},
        {0, 3, true, Bit(KA7_META_BIT_TURRET2_NAMES)},
        {0, 4, true, Bit(KA7_META_BIT_BARRIER1_NAMES)},
        {0, 5, true, Bit(KA7_META_BIT_BARRIER2_NAMES)},
        {0, 6, true, Bit(KA7_META_BIT_LIGHTPATH_NAMES)},
        {0, 7, true, Bit(KA7_META_BIT_TUBEBASE_NAMES)},
        {1, 0, true, Bit(KA7_META_BIT_MOSA1_NAMES)},
        {1, 1, true, Bit(KA7_META_BIT_MOSA2_NAMES)},
        {1, 2, true, Bit(KA7_META_BIT_DIC_PRISM_NAMES)},
        {1, 3, true, Bit(KA7_META_BIT_ZOOM_NAMES)},
        {1, 4, true, Bit(KA7_META_BIT_CAMERA_PORT_NAMES)},
        {1, 5, true, Bit(KA7_META_BIT_LED_WAVELENGTHS)},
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
        {3, 5, true, Bit(KA7_META_BIT_Z_SOFT_LIMIT)},
        {3, 6, true, Bit(KA7_META_BIT_X_SOFT_LIMIT)},
        {3, 7, true, Bit(KA7_META_BIT_Y_SOFT_LIMIT)},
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
    // Reads the bytes just stored. A set flag is requested again whenever any change byte differs,
    // not only when that flag itself is new.
    for (const Flag& f : kFlags)
      if (stored[B + f.byte] & (1 << f.bit)) (f.meta ? M : D) |= f.bits;
  }
  return M != 0 || D != 0 || sDedicatedRequery.uiDedicatedUsageMask2 != 0;
}

// Decodes page 2 into sData and leaves the differences in sDataUpdate and sDedicatedUpdate. True
// means the page was new; the update may still mark nothing, for example when only bits of absent
// units changed.
bool MicProtocol::ParseState(const uint8_t* page) {
  if (!page) return false;
  LinkLogHex("STT-2", page, kPageSize, 1);
  uint8_t* stored = StatusPage[1];
  if (SameBytes(page, stored, kContents, kPageSize - 1)) return false;
  std::memcpy(stored, page, kPageSize);
  // Cleared first, so that the update describes this page alone and carries no marks from an
  // earlier one.
  InitQmcData(sDataUpdate);

  DataWriter w(sData, sDataUpdate);
  const uint8_t* p = page;
  // Several bytes here hold two values, one in the low bits and one from bit 4 up. A nosepiece
  // byte of 0x13 means position 3 with the DIC prism in.
  w.Set(KA7_DATA_BIT_NOSEPIECE, &QmcData::iNosepiece, p[page2::Nosepiece_Pos] & 7);
  w.Set(KA7_DATA_BIT_DIC_PRISM, &QmcData::iDICPrism, (p[page2::Nosepiece_Pos] >> 4) & 1);
  w.Set(KA7_DATA_BIT_CONDENSER, &QmcData::iCondenser, p[page2::Condenser_Pos] & 7);
  w.Set(KA7_DATA_BIT_DIC_POLARIZER, &QmcData::iDICPolarizer, (p[page2::Condenser_Pos] >> 4) & 1);
  w.Set(KA7_DATA_BIT_TURRET1POS, &QmcData::iTurret1Pos, p[page2::Turret1_Pos] & 7);
  w.Set(KA7_DATA_BIT_TURRET1SHUTTER, &QmcData::iTurret1Shutter, (p[page2::Turret1_Pos] >> 4) & 1);
  w.Set(KA7_DATA_BIT_TURRET2POS, &QmcData::iTurret2Pos, p[page2::Turret2_Pos] & 7);
  w.Set(KA7_DATA_BIT_TURRET2SHUTTER, &QmcData::iTurret2Shutter, (p[page2::Turret2_Pos] >> 4) & 1);
  w.Set(KA7_DATA_BIT_BARRIER1, &QmcData::iBarrier1, p[page2::FilterwheelBarrier_Pos] & 7);
  w.Set(KA7_DATA_BIT_BARRIER2, &QmcData::iBarrier2, (p[page2::FilterwheelBarrier_Pos] >> 4) & 7);
  w.Set(KA7_DATA_BIT_LIGHTPATH, &QmcData::iLightPath, p[page2::LightPath_Pos] & 7);

  // Which shutter each turret drives comes from the stored page 1.
  const int assign1 = StatusPage[0][page1::Shutter1] & 3;
  // The low two bits say which light this shutter serves, in the coding page 1 uses. An assignment
  // of 0 matches no row below.
  const int assign2 = StatusPage[0][page1::Shutter2] & 3;
  struct Shutter {
    int bit;
    int32_t QmcData::*field;
    int value;
  };
  static const Shutter kShutters[] = {{10, &QmcData::iShutterEpi, 1},
                                      {11, &QmcData::iShutterDIA, 2},
                                      {12, &QmcData::iShutterAux, 3}};
  for (const Shutter& s : kShutters) {
    // Shutter 1 reports in bits 0-1 and shutter 2 in bits 4-5, and only the value 1 counts as
    // open. With 0x12, shutter 1 reads 2 and is stored as 0, while shutter 2 reads 1 and is stored
    // as 1. If both have the same assignment, shutter 1 is used.
    if (assign1 == s.value) w.Set(s.bit, s.field, (p[page2::Shutters] & 3) == 1 ? 1 : 0);
    else if (assign2 == s.value) w.Set(s.bit, s.field, (p[page2::Shutters] & 0x30) == 0x10 ? 1 : 0);
  }

  w.Set(KA7_DATA_BIT_ZPOSITION, &QmcData::iZPos, SignedBE32(p + page2::ZStage_Pos));
  w.Set(KA7_DATA_BIT_ZREFERENCE, &QmcData::iZReference, SignedBE32(p + page2::ZStage_Disp));
  w.Set(KA7_DATA_BIT_XPOSITION, &QmcData::iXPos, SignedBE32(p + page2::XStage_Pos));
  w.Set(KA7_DATA_BIT_XREFERENCE, &QmcData::iXReference, SignedBE32(p + page2::XStage_Disp));
  w.Set(KA7_DATA_BIT_YPOSITION, &QmcData::iYPos, SignedBE32(p + page2::YStage_Pos));
  w.Set(KA7_DATA_BIT_YREFERENCE, &QmcData::iYReference, SignedBE32(p + page2::YStage_Disp));
  // Halogen and LED lamps report in different bytes, so the lamp type taken from page 1 must be
  // current before level and switch are read.
  const bool halogen = sDedicated.iDIALampType == 1;
  w.Set(KA7_DATA_BIT_DIALAMP_POS, &QmcData::iDIALampPos,
        LampPercent(qmc::GetBE16(p + (halogen ? page2::Dia_Halogen_Pos : page2::Dia_LED_Pos))));
  w.Set(KA7_DATA_BIT_DIALAMP_SWITCH, &QmcData::iDIALampSwitch, p[halogen ? page2::Dia_Halogen_Switch : page2::Dia_LED_Switch] & 1);
  w.Set(KA7_DATA_BIT_TUBEBASE_CAMPORT, &QmcData::iTubeBaseCamPort, p[page2::Eyepiece_TubeBase] & 1);
  w.Set(KA7_DATA_BIT_TUBEBASE_TURRET, &QmcData::iTubeBaseTurret, (p[page2::Eyepiece_TubeBase] >> 4) & 7);
  // Three two-bit positions share this byte, and a 0 keeps the previous position. For 0x24, branch
  // 1 reads 0 and is left alone, branch 2 becomes 1 and the sub branch becomes 2.
  w.SetNonZero(KA7_DATA_BIT_MOSA_MAIN_BRANCH1, &QmcData::iMosaMainBranch1, p[page2::MOSA_Branches] & 3);
  w.SetNonZero(KA7_DATA_BIT_MOSA_MAIN_BRANCH2, &QmcData::iMosaMainBranch2, (p[page2::MOSA_Branches] >> 2) & 3);
  w.SetNonZero(KA7_DATA_BIT_MOSA_SUB_BRANCH, &QmcData::iMosaSubBranch, (p[page2::MOSA_Branches] >> 4) & 3);
  w.Set(KA7_DATA_BIT_CORRECTION_COLLAR, &QmcData::iCorrectionCollar, qmc::GetBE16(p + page2::Correction_Collar_Pos));
  w.SetNonZero(KA7_DATA_BIT_ZOOM, &QmcData::iZoom, p[page2::Optics] & 3);
  w.Set(KA7_QMC_BIT_ANALYZER, &QmcData::iAnalyzer, (p[page2::Optics] >> 2) & 1);
  w.Set(KA7_DATA_BIT_BERTRAND_LENS, &QmcData::iBertrandLens, (p[page2::Optics] >> 4) & 1);
  w.Set(KA7_DATA_BIT_CAMERA, &QmcData::iCamera, (p[page2::Optics] >> 6) & 1);

  // Handled by hand because a channel of 0 must be remembered without being announced. Going from
  // 2 to 0 marks nothing, but going back to 2 marks the unit again.
  if (w.Has(KA7_DATA_BIT_EPILED_UNIT)) {
    const int32_t channel = p[page2::Epi_LED] & 7;
    const int32_t old = sData.iEpiLedUnit;
    sData.iEpiLedUnit = channel;
    sDataUpdate.iEpiLedUnit = channel;
    if (channel != 0 && channel != old) {
      sDataUpdate.uiDataUsageMask |= Bit(KA7_DATA_BIT_EPILED_UNIT);
      LinkLog(QStringLiteral("### ParseState: QMC_DATA_MASK_EPILED_UNIT: Unit%1").arg(channel), 2);
    }
  }
  const int32_t channel = sData.iEpiLedUnit;
  // The page carries switch and step for the selected channel only. A byte of 0xB2 means channel
  // 2, on, step 3, stored at index 1. Channel 0 and values above 4 have no array element and are
  // skipped.
  if (channel >= 1 && channel <= 4) {
    const int32_t on = (p[page2::Epi_LED] >> 7) & 1;
    const int32_t step = (p[page2::Epi_LED] >> 4) & 7;
    if (w.SetIndexed(KA7_DATA_BIT_EPILED_SWITCH, &QmcData::iEpiLedSwitch, channel - 1, on))
      LinkLog(QStringLiteral("### ParseState: QMC_DATA_MASK_EPILED_SWITCH: Unit%1 %2")
                  .arg(channel)
                  .arg(on ? QStringLiteral("ON") : QStringLiteral("OFF")),
              2);
    if (w.SetIndexed(KA7_DATA_BIT_EPILED_POS, &QmcData::iEpiLedPos, channel - 1, step))
      LinkLog(QStringLiteral("### ParseState: QMC_DATA_MASK_EPILED_POS: Unit%1 Position%2").arg(channel).arg(step), 2);
  }

  w.Set(KA7_DATA_BIT_FERVOLUX_SWITCH, &QmcData::iFervoluxSwitch, p[page2::Fervolux] & 1);
  w.Set(KA7_DATA_BIT_FERVOLUX_SHUTTER, &QmcData::iFervoluxShutter, (p[page2::Fervolux] >> 1) & 1);
  // Position 0 is ignored, so the last filter position stays while switch and shutter are still
  // updated.
  w.SetNonZero(KA7_DATA_BIT_FERVOLUX_POS, &QmcData::iFervoluxPos, (p[page2::Fervolux] >> 4) & 7);
  w.Set(KA7_DATA_BIT_ZESCAPE, &QmcData::iZEscape, (p[page2::ZStage_State] >> 4) & 1);
  w.Set(KA7_DATA_BIT_ZLIMIT_STATE, &QmcData::iZLimitState, p[page2::ZStage_State] & 3);
  w.Set(KA7_DATA_BIT_XLIMIT_STATE, &QmcData::iXLimitState, p[page2::XYStage_State] & 3);
  w.Set(KA7_DATA_BIT_YLIMIT_STATE, &QmcData::iYLimitState, (p[page2::XYStage_State] >> 4) & 3);
  w.Set(KA7_DATA_BIT_COLLAR_LIMIT_STATE, &QmcData::iCollarLimitState, p[page2::Correction_Collar_Limit] & 3);

  DedicatedWriter d(sDedicated, sDedicatedUpdate);
  d.SetIfHas(QMC_DEDICATED_MASK_022C, &QmcDedicated::iSet022C, (p[page2::Flags] >> 4) & 1);
  // iSet1200 is an array, which DedicatedWriter cannot address, so the compare, store and mark
  // steps are repeated here for element 0, the one this page supplies.
  if (d.Has(QMC_DEDICATED_MASK_1200)) {
    const int32_t v = p[page2::Nosepiece_Rotation] & 3;
    if (sDedicated.iSet1200[0] != v) {
      sDedicated.iSet1200[0] = sDedicatedUpdate.iSet1200[0] = v;
      sDedicatedUpdate.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_1200;
    }
  }
  d.SetIfHas(QMC_DEDICATED_MASK_1500, &QmcDedicated::iSet1500, (p[page2::Nosepiece_Rotation] >> 4) & 3);
  // The field is two bits wide with bHigherV220 and one bit otherwise. A byte of 0x80 reads as 2
  // in the first case and as 1 in the second.
  d.SetIfHas(QMC_DEDICATED_MASK_131C, &QmcDedicated::iSet131C,
             bHigherV220 ? (p[page2::Nosepiece_Rotation] >> 6) & 3 : (p[page2::Nosepiece_Rotation] >> 7) & 1);
  d.SetIfHas(QMC_DEDICATED_MASK_1504, &QmcDedicated::iSet1504, (p[page2::ZStage_State] >> 7) & 1);
  return true;
}

// Stores the page 3 values and collects what must be read again. The result tells only whether
// requests are pending; changed values are found in the update records, whatever is returned.
bool MicProtocol::ParseStatusPage3(const uint8_t* page) {
  if (!page) return false;
  LinkLogHex("STT-3", page, kPageSize, 1);
  uint8_t* stored = StatusPage[2];
  if (SameBytes(page, stored, kContents, kPageSize - 1)) return false;
  std::memcpy(stored, page, kPageSize);
  InitQmcData(sDataUpdate);

  DedicatedWriter d(sDedicated, sDedicatedUpdate);
  d.SetIfHas(QMC_DEDICATED_MASK_1210, &QmcDedicated::iSet1210, (page[page3::ZLK_Setup] >> 5) & 1);
  d.SetIfHas(QMC_DEDICATED_MASK_1214, &QmcDedicated::iSet1214, (page[page3::ZLK_Setup] >> 4) & 1);
  // These four are written without a usage check, as they describe the body's own state and not a
  // fitted accessory.
  d.Set(QMC_DEDICATED_MASK_0224, &QmcDedicated::iSet0224, page[page3::Ka7Busy] & 1);
  d.Set(QMC_DEDICATED_MASK_6000, &QmcDedicated::iSet6000, page[page3::Observation_Enable] & 1);
  d.Set(QMC_DEDICATED_MASK_6004, &QmcDedicated::iSet6004, page[page3::ObservationTurretShutter_Enable] & 1);
  d.Set(QMC_DEDICATED_MASK2_600C, &QmcDedicated::iSet600C, (page[page3::Observation_Enable] >> 1) & 1, true);

  DataWriter w(sData, sDataUpdate);
  w.Set(KA7_DATA_BIT_ZLK_OFFSET, &QmcData::iZLKOffset, SignedBE32(page + page3::ZLK_Offset));
  // Off is stored as 2, not 0, for both the switch and the DM state. A status of 0x08 gives switch
  // 2 and DM 1.
  w.Set(KA7_DATA_BIT_ZLK_SWITCH, &QmcData::iZLKSwitch, (page[page3::ZLK_Status] & 0x02) ? 1 : 2);
  w.Set(KA7_DATA_BIT_ZLK_DM, &QmcData::iZLKDM, (page[page3::ZLK_Status] & 0x08) ? 1 : 2);

  // As on page 1, USB and other connections have their own set of change bytes.
  const int C = LinkIsUsbConnection() ? page3::Gr2ChangeMaskA : page3::Gr2ChangeMaskB;
  // Bit k of either byte stands for mode entry k. With 0x01 and 0x04 the union is 0x05, so entries
  // 0 and 2 are requested with all fields sMode uses plus the name.
  const uint8_t modeBits = page[C] | page[C + 1];
  if (page[C] != 0 || page[C + 1] != 0)
    for (int k = 0; k < 8; ++k)
      if (modeBits & (1 << k)) sModeRequery.sEntry[k].uiDataUsageMask = sMode.uiDataUsageMask | Bit(KA7_QMC_BIT_MODE_NAME);
  // Either bit 0 or bit 4 is enough to have the slots read again.
  if (page[C + 2] & 0x11) sDedicatedRequery.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_SLOTS;

  return sDedicatedRequery.uiDedicatedUsageMask != 0 || sDedicatedRequery.uiDedicatedUsageMask2 != 0 ||
         AnyModeEntryUsed(sModeRequery);
}

bool MicProtocol::ParseStatusPage4(const uint8_t* page) {
  if (!page) return false;
  LinkLogHex("STT-4", page, kPageSize, 1);
  uint8_t* stored = StatusPage[3];
  // A stored body code of 0 means no page has been kept yet, so the first one is decoded even if
  // its contents equal the empty buffer.
  if (stored[ka7::status::kBodyCode] != 0 && SameBytes(page, stored, kContents, kPageSize - 1)) return false;
  std::memcpy(stored, page, kPageSize);
  InitQmcData(sDataUpdate);
  InitQmcDedicated(sDedicatedUpdate);

  DedicatedWriter d(sDedicated, sDedicatedUpdate);
  // The final true selects the second usage mask, where these two bits live.
  d.SetIfHas(QMC_DEDICATED_MASK2_1238, &QmcDedicated::iSet1238, page[page4::LED_SyncMode] & 3, true);
  d.SetIfHas(QMC_DEDICATED_MASK2_123C, &QmcDedicated::iSet123C, (page[page4::LED_Panel] >> 2) & 1, true);

  // Brisa units 1..4: switches in the low and high nibbles of the two switch
  // bytes, positions in the four intensity bytes. The update record always
  // takes them.
  const uint8_t* sw = page + page4::LED_ChannelSwitch;
  // Switch bytes 0x10 and 0x01, for example, give {0, 1, 1, 0}: unit 2 and unit 3 on.
  const int32_t switches[4] = {sw[0] & 1, (sw[0] >> 4) & 1, sw[1] & 1, (sw[1] >> 4) & 1};
  // All four values are copied so that the update holds a complete array, but the usage bit is set
  // only if one of them differs from the current record.
  if (sData.uiDataUsageMask & Bit(KA7_QMC_BIT_BRISA_SWITCH))
    for (int u = 0; u < 4; ++u) {
      sDataUpdate.iBrisaSwitch[u] = switches[u];
      if (sData.iBrisaSwitch[u] != switches[u]) {
        sData.iBrisaSwitch[u] = switches[u];
        sDataUpdate.uiDataUsageMask |= Bit(KA7_QMC_BIT_BRISA_SWITCH);
      }
    }
  if (sData.uiDataUsageMask & Bit(KA7_QMC_BIT_BRISA_POS))
    for (int u = 0; u < 4; ++u) {
      const int32_t pos = page[page4::LED_ChannelIntensity + u];
      sDataUpdate.iBrisaPos[u] = pos;
      if (sData.iBrisaPos[u] != pos) {
        sData.iBrisaPos[u] = pos;
        sDataUpdate.uiDataUsageMask |= Bit(KA7_QMC_BIT_BRISA_POS);
      }
    }
  return true;
}

// Neither 0 nor 1 equals -1, so the next page 2 that shows this channel reports its switch as
// changed, even if the value is the one held before. ParseState skips an identical page, so this
// takes effect only once the page differs. Channels outside 1..4 are ignored.
void MicProtocol::InvalidateEpiLedSwitch(int channel) {
  if (channel >= 1 && channel <= 4) sData.iEpiLedSwitch[channel - 1] = -1;
}

// Fills in the channels that page 2 does not currently show. The values go straight into sData; no
// update bit is set.
bool MicProtocol::TakeEpiLedChannels(const int32_t (&steps)[4], const int32_t (&switches)[4]) {
  // All eight values are checked before the first is stored, so a bad set leaves the record
  // untouched. The ranges match the three-bit step and one-bit switch that ParseState decodes.
  for (int k = 0; k < 4; ++k)
    if (steps[k] < 0 || steps[k] > 7 || switches[k] < 0 || switches[k] > 1) return false;
  // The channel the page shows is the page's: ParseState has it.
  const int32_t shown = ShownEpiLedChannel();
  for (int k = 0; k < 4; ++k) {
    // A shown channel of 2 skips index 1; with 0 the comparison is against -1 and nothing is
    // skipped.
    if (k == shown - 1) continue;
    if (sData.uiDataUsageMask & Bit(KA7_DATA_BIT_EPILED_POS)) sData.iEpiLedPos[k] = steps[k];
    if (sData.uiDataUsageMask & Bit(KA7_DATA_BIT_EPILED_SWITCH)) sData.iEpiLedSwitch[k] = switches[k];
  }
  return true;
}

// Derives the control mode of a unit the body cannot report from the part code entered for its
// item. The range check guards the part code table, which is indexed by item.
void MicProtocol::ApplyControlStateForItem(int item) {
  if (item < 0 || item >= 100) return;
  // A blank or unmounted part gives -1; any other part code gives 2.
  const int32_t state = IsBlankOrUnmount(sDedicated.sPartCodeTable[item].sPartCode) ? -1 : 2;
  int32_t* ctl = sMetaData.iControlMode;
  // A unit the body reports as intelligent or motorized keeps its mode.
  auto replaceable = [&](int index) { return ctl[index] != 0 && ctl[index] != 1; };
  // Modes -1 and 2 may be overwritten, which lets a later part code change switch between them; 0
  // and 1 came from page 1 and stay.
  auto replace = [&](int index) {
    if (replaceable(index)) ctl[index] = state;
  };
  auto turret = [&](int which) {
    const int pos = which == 1 ? kCtlTurret1 : kCtlTurret2;
    const int shutter = which == 1 ? kCtlTurret1Shutter : kCtlTurret2Shutter;
    // The position mode alone decides, and the shutter follows it, just as page 1 sets the two
    // together.
    if (replaceable(pos)) ctl[pos] = ctl[shutter] = state;
  };
  switch (item) {
    case 2: replace(kCtlCondenser); break;
    case 10: replace(kCtlXYStage); break;
    case 11: replace(kCtlNosepiece); break;
    case 12:
    case 13: {
      // Items 12 and 13 name places, while the modes belong to turrets. With placement 2 they are
      // crossed: item 12 sets turret 2 and item 13 sets turret 1. Any other placement value
      // changes nothing.
      const int placement = ctl[kCtlTurretPlacement];
      if (placement == 1) turret(item == 12 ? 1 : 2);
      else if (placement == 2) turret(item == 12 ? 2 : 1);
      break;
    }
    case 21: replace(kCtlTubeBase); break;
    case 40:
    case 50: {
      // The same crossing for the two main branches: with placement 2, item 40 sets branch 2 and
      // item 50 sets branch 1.
      const int placement = ctl[kCtlBranchPlacement];
      if (placement == 1) replace(item == 40 ? kCtlMosa1 : kCtlMosa2);
      else if (placement == 2) replace(item == 40 ? kCtlMosa2 : kCtlMosa1);
      break;
    }
    case 41:
    case 51:
      // Copied without the replaceable test, since the sub branch mirrors its host. The host's own
      // item has to be applied first, or the old mode is copied.
      if (ctl[kCtlSubBranchHost] == 1) ctl[kCtlMosaSub] = ctl[kCtlMosa1];
      else if (ctl[kCtlSubBranchHost] == 2) ctl[kCtlMosaSub] = ctl[kCtlMosa2];
      break;
    default: break;
  }

  // The epi-module entries of the mirror: a branch unit that carries its own
  // epi module names the module for the branch's module slot.
  for (int group = 0; group < 2; ++group)
    for (QmcUnitEntry& e : g_sDedicated.sUnit[group]) {
      // Only the entries tied to this item are refreshed, and they read the part codes of
      // g_sDedicated, while the modes above use sDedicated.
      if (e.iEquipmentItem != item) continue;
      QString code = g_sDedicated.sPartCodeTable[item].sPartCode;
      // With a simple epi module, slot item 44 takes its code from branch item 40, and slot 54
      // from item 50 below.
      if (item == 44 && IsSimpleEpiModule(g_sDedicated, true)) code = g_sDedicated.sPartCodeTable[40].sPartCode;
      if (item == 54 && IsSimpleEpiModule(g_sDedicated, false)) code = g_sDedicated.sPartCodeTable[50].sPartCode;
      e.sName = EpiModuleName(code);
      // The name is filled in either way, but the entry counts as mounted only in the group whose
      // kind the module matches.
      e.bMounted = IsEpiModuleOfKind(code, group) ? 1 : 0;
    }
}
