/*
 * Turns requests for the body into numbered command texts, encodes them into frames and copies
 * those into slots the caller provides. Most builders collect their texts first and hand the list
 * to WriteList, which queues the whole list or none of it and uses SendFrame as its work frame.
 * Which values count as usable comes from the usage masks, worked out from the accessory mask,
 * body model, firmware flags, control modes and last status page 1, so a mask is only as current
 * as these were when it was made. ReadMicDataIni fills the metadata record from a settings file,
 * so that names and catalogues exist before the body has answered.
 */
#include "MicProtocol.h"

#include <QSettings>
#include <QVariant>
#include <cstring>

#include "AccessoryMask.h"
#include "LinkEnv.h"
#include "LinkParts.h"

namespace {

// Epi-illumination modules the body can carry: part code, short type, kind
// (0 fluorescence, 1 TIRF-type, 2 neither).
struct EpiModule {
  // Compared as a whole and with case by both lookups below, so a code with padding or in lower
  // case finds no row.
  const char* partCode;
  const char* type;
  int kind;
};

constexpr EpiModule kEpiModules[] = {
    {"EFM20110", "FL", 0},      {"EFM20120", "FL-N", 0},    {"EFM20130", "FL-W", 0},
    {"EFM20140", "FL-LED", 0},  {"EFM20150", "FL-S", 0},    {"EFM20160", "FL-HC", 0},
    {"ETM20210", "TIRF", 1},    {"ETM20220", "TIRF-M", 1},  {"ETM20230", "TIRF-L", 1},
    {"ETM20240", "HILO", 1},    {"EBM20310", "BF", 2},      {"EDM20320", "DF", 2},
};

// Position-name lists of the master file: key prefix, list, entries read.
struct MasterNameList {
  const char* prefix;
  int list;
  // ReadMicDataIni reads entries 1 to count and writes them at count - 1 and below without a
  // bounds check, so this must not exceed the room of the list in sPositionName.
  int count;
};

constexpr MasterNameList kMasterNameLists[] = {
    {"FL1_", kNameTurret1, 6},   {"FL2_", kNameTurret2, 6},     {"CON_", kNameCondenser, 7},
    {"BA1_", kNameBarrier1, 7},  {"BA2_", kNameBarrier2, 7},    {"PATH_", kNameLightPath, 4},
    {"EXPH_", kNameExPhase, 4},  {"MOSA1_", kNameMosa1, 1},     {"MOSA2_", kNameMosa2, 1},
    {"PRISM_", kNameDICPrism, 6}, {"ZOOM_", kNameZoom, 2},      {"DSC_", kNameDSC, 8},
};

// Catalogue kinds in the order they are read; -1 is the objective array.
struct CatalogueKind {
  // Forms both keys of a kind: with the prefix "S_", "CON" gives "MetaData/S_CON_NUM" for the
  // count and "MetaData/S_CON1" for the first entry.
  const char* kind;
  int list;
};

constexpr CatalogueKind kCatalogueKinds[] = {
    {"OBJ", -1},
    {"CON", QmcCatalogue::kCondensers},
    {"FL", QmcCatalogue::kFilterCubes},
    {"EX", QmcCatalogue::kExFilters},
    {"BA", QmcCatalogue::kBarrierFilters},
    {"DM", QmcCatalogue::kDichroicMirrors},
    {"EXPH", QmcCatalogue::kExPhaseRings},
};

// More entries than any catalogue of the maker holds; a larger count is a
// damaged file and would only exhaust memory.
constexpr uint32_t kMaxCatalogueCount = 4096;

// A missing key, a value that is no list and a list that cannot be read all end in a cleared
// entry, so nothing of an earlier read or of a half-filled entry stays behind.
void ReadObjective(const QSettings& ini, const QString& key, QmcObjective& entry) {
  QVariantList values;
  if (!ToValueList(ini.value(key), values) || ReadQmcObjective(entry, values) == 0) entry.Clear();
}

void ReadPositionName(const QSettings& ini, const QString& key, QmcPositionName& entry) {
  QVariantList values;
  if (!ToValueList(ini.value(key), values) || ReadQmcPositionName(entry, values) == 0) entry.Clear();
}

void ReadCatalogue(const QSettings& ini, const QString& prefix, QmcCatalogue& catalogue) {
  // Needed because a kind with a count of 0 is skipped below and would otherwise keep the entries
  // of an earlier read.
  catalogue.Clear();
  for (const CatalogueKind& k : kCatalogueKinds) {
    const QString base = QStringLiteral("MetaData/") + prefix + QLatin1String(k.kind);
    bool ok = false;
    // An absent key gives an invalid QVariant, for which toUInt reports failure, so a missing or
    // unreadable count is treated as an empty list.
    uint32_t count = ini.value(base + QStringLiteral("_NUM")).toUInt(&ok);
    if (!ok) count = 0;
    if (count > kMaxCatalogueCount) {
      LinkLog(QStringLiteral("MicData.ini: %1_NUM %2 is beyond %3; the list is left empty")
                  .arg(prefix + QLatin1String(k.kind))
                  .arg(count)
                  .arg(kMaxCatalogueCount));
      count = 0;
    }
    if (count == 0) continue;
    if (k.list < 0) {
      // The list gets its size before the loop because the loop writes by index. Entries count
      // from 1 in the file and from 0 in memory.
      catalogue.SetObjectiveCount(int(count));
      for (int n = 1; n <= int(count); ++n)
        ReadObjective(ini, base + QString::number(n), catalogue.sObjectives[n - 1]);
    } else {
      catalogue.SetNameCount(k.list, int(count));
      for (int n = 1; n <= int(count); ++n)
        ReadPositionName(ini, base + QString::number(n), catalogue.sNames[k.list][n - 1]);
    }
  }
}

}  // namespace

MicProtocol::MicProtocol() {
  InitQmcMetaData(sMetaData);
  InitQmcData(sData);
  // All bits set means that nothing is ruled out until a real mask is stored.
  // MakeCameraPowerCommand, for one, passes its test with this value. The version answer replaces
  // the dedicated mask.
  sMetaData.uiMetaDataUsageMask = ~uint64_t(0);
  sData.uiDataUsageMask = ~uint64_t(0);
  sDedicated.uiDedicatedUsageMask = ~uint64_t(0);
}

// With page 2 zeroed, ShownEpiLedChannel gives 0 until a new page arrives, and the dedicated mask
// is built as if both shutter fields of page 1 were 0.
void MicProtocol::ResetStatusCopies() {
  std::memset(StatusPage, 0, sizeof StatusPage);
  std::memset(ChangeTable, 0, sizeof ChangeTable);
  bFirstChangeTable = 1;
  std::memset(bRequery0104, 0, sizeof bRequery0104);
}

uint64_t MicProtocol::MakeDataUsageMask(uint64_t acc) const {
  uint64_t mask = AccessoryBits(acc, &AccessoryDataBits::data);
  // Independent of the accessories: the camera bit is set for every body model but 2, and
  // MakeCameraPowerCommand sends nothing without it.
  if (g_iBodyModel != 2) mask |= Bit(KA7_DATA_BIT_CAMERA);
  return mask;
}

uint64_t MicProtocol::MakeMetaDataUsageMask(uint64_t acc) const {
  constexpr uint64_t kAlways = Bit(KA7_META_BIT_OBJECTIVES) | Bit(KA7_META_BIT_TURRET1_NAMES) |
                               Bit(KA7_META_BIT_TURRET2_NAMES) | Bit(KA7_META_BIT_CONDENSER_NAMES) |
                               Bit(KA7_META_BIT_DIC_PRISM_NAMES) | Bit(KA7_META_BIT_CAMERA_PORT_NAMES);
  // Assist camera mode drops just this fixed set. The bits that follow from accessories are still
  // added below.
  uint64_t mask = LinkExecType() == kExecAssistCameraMode ? 0 : kAlways;
  if (acc & ACC_BARRIER1) mask |= Bit(KA7_META_BIT_BARRIER1_NAMES);
  if (acc & ACC_BARRIER2) mask |= Bit(KA7_META_BIT_BARRIER2_NAMES);
  if (acc & ACC_LIGHTPATH) mask |= Bit(KA7_META_BIT_LIGHTPATH_NAMES);
  if (acc & ACC_EYEPIECE_TUBEBASE) mask |= Bit(KA7_META_BIT_TUBEBASE_NAMES);
  if (acc & ACC_MOSA_MAIN_BRANCH1) mask |= Bit(KA7_META_BIT_MOSA1_NAMES);
  if (acc & ACC_MOSA_MAIN_BRANCH2) mask |= Bit(KA7_META_BIT_MOSA2_NAMES);
  if (acc & ACC_OPTZOOM) mask |= Bit(KA7_META_BIT_ZOOM_NAMES);
  if (acc & ACC_EPI_LED) mask |= Bit(KA7_META_BIT_LED_WAVELENGTHS);
  if (acc & ACC_XYSTAGE)
    mask |= Bit(KA7_META_BIT_X_SOFT_LIMIT) | Bit(KA7_META_BIT_Y_SOFT_LIMIT) | Bit(KA7_QMC_META_BIT_X_SOFT_LIMIT_ENABLE) |
            Bit(KA7_QMC_META_BIT_Y_SOFT_LIMIT_ENABLE);
  if (acc & ACC_ZSTAGE) mask |= Bit(KA7_META_BIT_Z_SOFT_LIMIT) | Bit(KA7_QMC_META_BIT_Z_SOFT_LIMIT_ENABLE);
  // ACC_BRISA brings in the enable flag of the Z limit even without a Z stage, but not the Z limit
  // itself.
  if (acc & ACC_BRISA) mask |= Bit(KA7_QMC_META_BIT_Z_SOFT_LIMIT_ENABLE);
  return mask;
}

// The result depends on more than its argument: it reads the firmware flags, the control modes and
// status page 1. It has to be made again when one of them changes, as the version answer does
// after setting the flags.
uint64_t MicProtocol::MakeDedicatedUsageMask(uint64_t acc) const {
  if (LinkExecType() == kExecAssistCameraMode)
    return QMC_DEDICATED_MASK_ASSIST_CAMERA_MAC_ADDRESS | QMC_DEDICATED_MASK_CROP;
  const int32_t* ctl = sMetaData.iControlMode;
  uint64_t mask = QMC_DEDICATED_MASK_0204 | QMC_DEDICATED_MASK_0208 | QMC_DEDICATED_MASK_020C |
                  QMC_DEDICATED_MASK_0300 | QMC_DEDICATED_MASK_0304 | QMC_DEDICATED_MASK_0310 |
                  QMC_DEDICATED_MASK_0314 | QMC_DEDICATED_MASK_VERSION | QMC_DEDICATED_MASK_PART_CODES |
                  QMC_DEDICATED_MASK_1318 | QMC_DEDICATED_MASK_SYSTEM_NAME | QMC_DEDICATED_MASK_PASSWORD |
                  QMC_DEDICATED_MASK_ASSIST_CAMERA_MAC_ADDRESS | QMC_DEDICATED_MASK_CROP;
  if (acc & ACC_DIA_LAMP) mask |= QMC_DEDICATED_MASK_DIA_LAMP_TYPE | QMC_DEDICATED_MASK_121C;
  if (bHigherV110) mask |= QMC_DEDICATED_MASK_0230;
  if (bHigherV180 && (LinkOffline() || g_iBodyModel == 0)) mask |= QMC_DEDICATED_MASK_0330;
  // A connected body of another model than 0 ends here with the basic set. Everything below is for
  // model 0, or for working offline, where the model is not looked at.
  if (!LinkOffline() && g_iBodyModel != 0) return mask;

  mask |= QMC_DEDICATED_MASK_0210 | QMC_DEDICATED_MASK_0218 | QMC_DEDICATED_MASK_021C | QMC_DEDICATED_MASK_0224 |
          QMC_DEDICATED_MASK_0308 | QMC_DEDICATED_MASK_0318 | QMC_DEDICATED_MASK_031C | QMC_DEDICATED_MASK_0324 |
          QMC_DEDICATED_MASK_022C;
  // The low two bits of each byte decide. On a page still zeroed, 0220 is included, since 0 is not
  // 2, while both shutter settings are left out.
  if ((StatusPage[0][ka7::status::page1::ZLKOffsetHandle] & 3) != 2) mask |= QMC_DEDICATED_MASK_0220;
  if ((StatusPage[0][ka7::status::page1::Shutter1] & 3) != 0) mask |= QMC_DEDICATED_MASK_SHUTTER_TURRET1;
  if ((StatusPage[0][ka7::status::page1::Shutter2] & 3) != 0) mask |= QMC_DEDICATED_MASK_SHUTTER_TURRET2;
  // Being fitted is not enough: the nosepiece, condenser and turrets add their settings here only
  // when their control mode is 1 as well.
  if ((acc & ACC_NOSEPIECE) && ctl[kCtlNosepiece] == 1) {
    mask |= QMC_DEDICATED_MASK_1200 | QMC_DEDICATED_MASK_1200_SECOND | QMC_DEDICATED_MASK_1500 |
            QMC_DEDICATED_MASK_1400 | QMC_DEDICATED_MASK_1508 | QMC_DEDICATED_MASK_6000 | QMC_DEDICATED_MASK_SLOTS;
    if (acc & ACC_ZSTAGE) mask |= QMC_DEDICATED_MASK_1204 | QMC_DEDICATED_MASK_1220 | QMC_DEDICATED_MASK_1300;
    if (acc & ACC_XYSTAGE) mask |= QMC_DEDICATED_MASK_1224 | QMC_DEDICATED_MASK_1228;
    if (bHigherV110) mask |= QMC_DEDICATED_MASK_131C;
  }
  if (acc & ACC_ZSTAGE)
    mask |= QMC_DEDICATED_MASK_1210 | QMC_DEDICATED_MASK_1214 | QMC_DEDICATED_MASK_1310 | QMC_DEDICATED_MASK_1314 |
            QMC_DEDICATED_MASK_1504;
  if ((acc & ACC_CONDENSER) && ctl[kCtlCondenser] == 1) mask |= QMC_DEDICATED_MASK_150C;
  if ((acc & ACC_TURRET1) && ctl[kCtlTurret1] == 1)
    mask |= QMC_DEDICATED_MASK_1510 | QMC_DEDICATED_MASK_1704 | QMC_DEDICATED_MASK_6004;
  if ((acc & ACC_TURRET2) && ctl[kCtlTurret2] == 1)
    mask |= QMC_DEDICATED_MASK_1514 | QMC_DEDICATED_MASK_1708 | QMC_DEDICATED_MASK_6004;
  if (acc & (ACC_BARRIER1 | ACC_BARRIER2)) mask |= QMC_DEDICATED_MASK_BARRIER_SIDES;
  // Firmware steps swap settings rather than just adding them. A body at V1.10 but below V1.20
  // gets 0234, 0238 and 023C here and then 0228; an older one gets 0214 and 0228; from V1.20 on,
  // 0240 takes the place of 0228.
  if (bHigherV110) {
    mask |= QMC_DEDICATED_MASK_0234 | QMC_DEDICATED_MASK_0238 | QMC_DEDICATED_MASK_023C;
    if (((acc & ACC_TURRET_SHUTTER1) && ctl[kCtlTurret1Shutter] == 1) ||
        ((acc & ACC_TURRET_SHUTTER2) && ctl[kCtlTurret2Shutter] == 1))
      mask |= QMC_DEDICATED_MASK_1320;
  } else {
    mask |= QMC_DEDICATED_MASK_0214;
  }
  mask |= bHigherV120 ? QMC_DEDICATED_MASK_0240 : QMC_DEDICATED_MASK_0228;
  if (bHigherV121) {
    if (acc & ACC_ZSTAGE) mask |= QMC_DEDICATED_MASK_STORED_Z;
    if (acc & ACC_XYSTAGE) mask |= QMC_DEDICATED_MASK_STORED_XY;
  }
  return mask;
}

uint64_t MicProtocol::MakeDedicatedUsageMask2(uint64_t acc) const {
  if (LinkExecType() == kExecAssistCameraMode) return 0;
  uint64_t mask = QMC_DEDICATED_MASK2_REGISTER90;
  if (acc & ACC_BRISA) mask |= QMC_DEDICATED_MASK2_1238 | QMC_DEDICATED_MASK2_123C;
  // Unlike in the first mask, working offline does not stand in for body model 0 here.
  if (bHigherV150 && g_iBodyModel == 0)
    mask |= QMC_DEDICATED_MASK2_1324 | QMC_DEDICATED_MASK2_1328 | QMC_DEDICATED_MASK2_132C | QMC_DEDICATED_MASK2_1330;
  if ((acc & ACC_NOSEPIECE) && sMetaData.iControlMode[kCtlNosepiece] == 1 && bHigherV210)
    mask |= QMC_DEDICATED_MASK2_600C;
  return mask;
}

bool MicProtocol::IsAcknowledged() const { return AnswerFrame.GetKind() == qmc::kKindAcknowledged; }

// Compares the codes of the two frames as they are loaded now. The builders encode through
// SendFrame too, so after a list is queued it holds the last frame of that list until
// LoadSendFrame puts another one in.
bool MicProtocol::AnswerMatchesCommand() const { return SendFrame.GetCode() == AnswerFrame.GetCode(); }

void MicProtocol::LoadSendFrame(const uint8_t* source) { SendFrame.Load(source, qmc::kWireSize); }

void MicProtocol::LoadAnswerFrame(const uint8_t* source) { AnswerFrame.Load(source, qmc::kWireSize); }

int MicProtocol::MakeTextCommandFrame(const QString& text, uint8_t* slot) {
  // The work buffer of a command text is 512 bytes with its NUL.
  constexpr int kTextBuffer = 512;
  if (!slot) return 0;
  const QByteArray utf8 = text.toUtf8();
  // Counted in UTF-8 bytes, not characters, because one character can take several. 511 bytes
  // pass; 512 would leave no room for the NUL.
  if (utf8.size() >= kTextBuffer) {
    LinkLog(QStringLiteral("Command refused: its text is %1 bytes, at most %2 fit")
                .arg(utf8.size())
                .arg(kTextBuffer - 1));
    return 0;
  }
  // Leaving before CopyOut keeps a refused command out of the slot.
  if (!SendFrame.EncodeTextCommand(utf8.constData())) return 0;
  SendFrame.CopyOut(slot, qmc::kWireSize);
  return 1;
}

// An unknown or empty part code gives five dashes, so a caller gets a text to show in either case.
QString MicProtocol::EpiModuleName(const QString& partCode) {
  for (const EpiModule& m : kEpiModules)
    if (partCode == QLatin1String(m.partCode)) return QLatin1String(m.type);
  return QStringLiteral("-----");
}

bool MicProtocol::IsEpiModuleOfKind(const QString& partCode, int kind) {
  // Kind 2 is turned away although the table has such rows: those modules have a type name but
  // belong to neither of the kinds that can be asked for.
  if (kind != 0 && kind != 1) return false;
  for (const EpiModule& m : kEpiModules)
    if (m.kind == kind && partCode == QLatin1String(m.partCode)) return true;
  return false;
}

// Objectives and position names missing from the file are cleared, not kept, so a file that cannot
// be read empties them and the catalogues. The usage masks are not touched.
void MicProtocol::ReadMicDataIni(const QString& path) {
  const QSettings ini(path, QSettings::IniFormat);
  const QString group = QStringLiteral("MetaData/");
  for (int n = 1; n <= 6; ++n)
    ReadObjective(ini, group + QStringLiteral("OBJ_") + QString::number(n), sMetaData.sObjective[n - 1]);
  for (const MasterNameList& m : kMasterNameLists)
    for (int n = 1; n <= m.count; ++n)
      ReadPositionName(ini, group + QLatin1String(m.prefix) + QString::number(n),
                       sMetaData.sPositionName[m.list][n - 1]);
  for (int n = 1; n <= 4; ++n) {
    bool ok = false;
    const uint32_t nm = ini.value(group + QStringLiteral("EPI_") + QString::number(n)).toUInt(&ok);
    // Other than the names above, a wavelength without a readable key keeps the value it had.
    if (ok) sMetaData.iLedWavelength[n - 1] = int32_t(nm);
  }
  // ParseResponse looks up the objectives a body reports in this catalogue to complete what the
  // body leaves out.
  ReadCatalogue(ini, QStringLiteral("S_"), sMetaData.sCatalogue);
  ReadCatalogue(ini, QStringLiteral("C_"), sMetaData.sCustomCatalogue);
}

// Works in two passes: all texts are checked first, and slots are written only once every one has
// passed. A refusal at the fifth text therefore leaves no four frames queued before it.
int MicProtocol::WriteList(const QStringList& texts, FrameSlots dest, const char* what) {
  if (texts.isEmpty()) return 0;
  // A missing first slot counts as no room. Three texts for two free slots queue nothing, not two.
  if (!dest.first || texts.size() > dest.room) {
    LinkLog(QStringLiteral("%1: %2 frames do not fit into %3 free slots; none queued")
                .arg(QLatin1String(what))
                .arg(texts.size())
                .arg(dest.first ? dest.room : 0));
    return 0;
  }
  QList<QByteArray> encoded;
  encoded.reserve(texts.size());
  for (const QString& t : texts) {
    encoded.append(t.toUtf8());
    if (!QmcFrame::Accepts(encoded.last().constData())) {
      LinkLog(QStringLiteral("%1: a command does not fit in a frame; none queued").arg(QLatin1String(what)));
      return 0;
    }
  }
  for (int i = 0; i < encoded.size(); ++i) {
    // The result needs no test, as Accepts has passed the same bytes in the first pass.
    SendFrame.EncodeTextCommand(encoded.at(i).constData());
    SendFrame.CopyOut(dest.Slot(i), qmc::kWireSize);
  }
  return int(encoded.size());
}

// ---- connection and query lists ----

int MicProtocol::MakeRegistrationQuery(FrameSlots dest) {
  return WriteList({QStringLiteral("5820")}, dest, "Registration");
}

int MicProtocol::MakeAuthenticationQuery(FrameSlots dest) {
  return WriteList({QStringLiteral("1800,98,100,99")}, dest, "Authentication");
}

int MicProtocol::MakeDeviceConfigurationRequest(FrameSlots dest) {
  return WriteList({QStringLiteral("0200,1")}, dest, "DeviceConfiguration");
}

int MicProtocol::MakeVersionQuery(FrameSlots dest) {
  return WriteList({QStringLiteral("0800,1")}, dest, "Version");
}

// Asks for status page 2 alone. Pages 3 and 4 are part of MakeDataStateQueries.
int MicProtocol::MakeDataStateRequest(FrameSlots dest) {
  return WriteList({QStringLiteral("0200,2")}, dest, "DataState");
}

// Register 100 is asked before 99 because ParseRegisterAnswer starts the name afresh with the
// upper register and appends the lower one. In the other order the second half would be lost.
int MicProtocol::MakeSystemNameQuery(FrameSlots dest) {
  return WriteList({QStringLiteral("1800,100,99")}, dest, "SystemName");
}

int MicProtocol::MakeCameraAddressQuery(FrameSlots dest) {
  return WriteList({QStringLiteral("5828")}, dest, "CameraAddress");
}

namespace {
QStringList ChangeTableTexts() { return {QStringLiteral("0C00,1"), QStringLiteral("0C00,2")}; }

// Status page 2 is read once with each channel selected; then the body is left
// on the channel it had (without one shown, on the one the walk ends on).
QStringList EpiLedReloadTexts(int32_t shown) {
  QStringList t;
  for (int n = 1; n <= 4; ++n) t << QStringLiteral("23F4,%1").arg(n) << QStringLiteral("0200,2");
  // With channel 2 shown, the list selects 1, 2, 3, 4 and then 2 again, with a page request after
  // each: ten texts, the last selection at index 8. kEpiLedWalkFrames and kEpiLedWalkBackAt in the
  // header must agree with this.
  t << QStringLiteral("23F4,%1").arg(shown != 0 ? shown : 4) << QStringLiteral("0200,2");
  return t;
}
}  // namespace

int32_t MicProtocol::ShownEpiLedChannel() const {
  // The channel sits in the low three bits, so a byte of 0x0B shows channel 3. The values 5 to 7
  // are no channel and give 0.
  const int32_t channel = StatusPage[1][ka7::status::page2::Epi_LED] & 7;
  return channel >= 1 && channel <= 4 ? channel : 0;
}

QStringList MicProtocol::DataStateQueryTexts(int* walkAt, bool epiLedWalk) {
  QStringList t;
  if (walkAt) *walkAt = -1;
  if (g_iBodyModel == 0) t << QStringLiteral("0200,3") << QStringLiteral("0200,4");
  if (epiLedWalk && (AccessoryMask & ACC_EPI_LED)) {
    // Taken before the walk is appended: 2 after the two page requests for body model 0, otherwise
    // 0.
    if (walkAt) *walkAt = int(t.size());
    t << EpiLedReloadTexts(ShownEpiLedChannel());
  }
  t << DedicatedQueryTexts();
  if (LinkExecType() != kExecAssistCameraMode) t << AllModeQueryTexts();
  if (bHigherV110) t << ChangeTableTexts();
  return t;
}

int MicProtocol::MakeDataStateQueries(FrameSlots dest, int* walkAt, bool epiLedWalk) {
  int at = -1;
  const int written = WriteList(DataStateQueryTexts(&at, epiLedWalk), dest, "DataState");
  // The position was found before it was known whether the list fits, so it is withdrawn when
  // nothing was written.
  if (walkAt) *walkAt = written > 0 ? at : -1;
  return written;
}

int MicProtocol::MakeChangeTableQueries(FrameSlots dest) {
  if (!bHigherV110) return 0;
  return WriteList(ChangeTableTexts(), dest, "ChangeTable");
}

int MicProtocol::MakeEpiLedReloadCommands(FrameSlots dest) {
  if (!(AccessoryMask & ACC_EPI_LED)) return 0;
  return WriteList(EpiLedReloadTexts(ShownEpiLedChannel()), dest, "EpiLedReload");
}

// Lists the raised flags without lowering them: with flags 3 and 7 raised it gives "0104,3" and
// "0104,7". Lowering is left to MakeFollowUpCommands, once the list is queued.
QStringList MicProtocol::FollowUpTexts() {
  QStringList t;
  for (int n = 0; n < 16; ++n)
    if (bRequery0104[n]) t << QStringLiteral("0104,%1").arg(n);
  return t;
}

int MicProtocol::MakeFollowUpCommands(FrameSlots dest) {
  const int written = WriteList(FollowUpTexts(), dest, "FollowUp");
  // Flags stay raised when the list could not be queued, for the next call.
  if (written > 0) std::memset(bRequery0104, 0, sizeof bRequery0104);
  return written;
}

int MicProtocol::MakeCameraPowerCommand(int32_t value, FrameSlots dest) {
  LinkLog(QStringLiteral("### Command(CameraPower):%1").arg(sData.uiDataUsageMask));
  if (!(sData.uiDataUsageMask & Bit(KA7_DATA_BIT_CAMERA))) return 0;
  const QString text = QStringLiteral("23FC,%1").arg(value);
  LinkLog(QStringLiteral("### Command(CameraPower):") + text);
  return WriteList({text}, dest, "CameraPower");
}
