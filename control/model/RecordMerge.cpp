#include "RecordMerge.h"

#include <cstddef>

#include "ModelLog.h"
#include "RecordBits.h"

namespace {

using record_bits::Has;
using record_bits::ShutterBitOf;

// Assignment and comparison that also walk (nested) arrays.
template <class T>
void Assign(T& d, const T& s) {
  d = s;
}
template <class T, std::size_t N>
void Assign(T (&d)[N], const T (&s)[N]) {
  for (std::size_t i = 0; i < N; ++i) Assign(d[i], s[i]);
}

bool Same(const QString& a, const QString& b) { return !TextDiffers(a, b); }
bool Same(const QRect& a, const QRect& b) {
  return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}
bool Same(const QmcSlot& a, const QmcSlot& b);
template <class T>
bool Same(const T& a, const T& b) {
  return a == b;
}
template <class T, std::size_t N>
bool Same(const T (&a)[N], const T (&b)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    if (!Same(a[i], b[i])) return false;
  return true;
}
bool Same(const QmcSlot& a, const QmcSlot& b) {
  return Same(a.bFlag, b.bFlag) && Same(a.iValue, b.iValue);
}

// Which mask of the dedicated record a group's bit belongs to.
enum Mask { B = 0, M = 1 };
// Groups that the difference leaves alone.
enum Diff { kCompare, kNoCompare };

// Every dedicated group that is a plain field or array, in record order.
// `get` returns a reference to the group's storage in a record.
template <class Op>
void ForEachDedicatedGroup(Op&& op) {
#define KA7_GROUP(mask, bit, diff, member) \
  op(mask, bit, diff, [](auto& r) -> auto& { return r.member; })
  KA7_GROUP(B, 0, kCompare, iSet0204);
  KA7_GROUP(B, 1, kCompare, iSet0208);
  KA7_GROUP(B, 2, kCompare, iSet020C);
  KA7_GROUP(B, 3, kCompare, iSet0210);
  KA7_GROUP(B, 4, kCompare, iSet0214);
  KA7_GROUP(B, 5, kCompare, iSet0218);
  KA7_GROUP(B, 6, kCompare, iSet021C);
  KA7_GROUP(B, 7, kCompare, iSet0220);
  KA7_GROUP(B, 8, kCompare, iSet0224);
  KA7_GROUP(B, 44, kCompare, iSet0228);
  KA7_GROUP(B, 45, kCompare, iSet022C);
  KA7_GROUP(B, 46, kCompare, iSet0230);
  KA7_GROUP(B, 48, kCompare, iSet0234);
  KA7_GROUP(B, 49, kCompare, iSet0238);
  KA7_GROUP(B, 50, kCompare, iSet023C);
  KA7_GROUP(B, 51, kCompare, iSet0240);
  KA7_GROUP(B, 9, kCompare, iSet0300);
  KA7_GROUP(B, 10, kCompare, iSet0304);
  KA7_GROUP(B, 11, kCompare, iSet0308);
  KA7_GROUP(B, 12, kCompare, iSet0310);
  KA7_GROUP(B, 13, kCompare, iSet0314);
  KA7_GROUP(B, 14, kCompare, iSet0318);
  KA7_GROUP(B, 15, kCompare, iSet031C);
  KA7_GROUP(B, 16, kCompare, iSet0324);
  KA7_GROUP(M, 0, kCompare, iSet032C);
  KA7_GROUP(B, 63, kCompare, iSet0330);
  KA7_GROUP(B, 19, kCompare, iDIALampType);
  KA7_GROUP(B, 20, kCompare, iShutterTurret1);
  KA7_GROUP(B, 21, kCompare, iShutterTurret2);
  KA7_GROUP(B, 43, kCompare, iBarrier1Type);
  KA7_GROUP(B, 43, kCompare, iBarrier2Type);
  KA7_GROUP(B, 56, kNoCompare, sSystemName);
  KA7_GROUP(B, 57, kNoCompare, sPassword);
  KA7_GROUP(B, 22, kCompare, iSet1200[0]);
  KA7_GROUP(B, 23, kCompare, iSet1200[1]);
  KA7_GROUP(B, 24, kCompare, iSet1210);
  KA7_GROUP(B, 25, kCompare, iSet1214);
  KA7_GROUP(B, 26, kCompare, iSet1204);
  KA7_GROUP(B, 28, kCompare, iSet1224);
  KA7_GROUP(M, 1, kCompare, iSet1238);
  KA7_GROUP(M, 2, kCompare, iSet123C);
  KA7_GROUP(B, 30, kCompare, iSet1300);
  KA7_GROUP(B, 31, kCompare, iSet1310);
  KA7_GROUP(B, 32, kCompare, iSet1314);
  KA7_GROUP(B, 34, kNoCompare, iSet1318);
  KA7_GROUP(B, 47, kCompare, iSet131C);
  KA7_GROUP(B, 62, kCompare, iSet1320);
  KA7_GROUP(M, 3, kCompare, iSet1324);
  KA7_GROUP(M, 4, kCompare, iSet1328);
  KA7_GROUP(M, 5, kCompare, iSet132C);
  KA7_GROUP(M, 6, kCompare, iSet1330);
  KA7_GROUP(B, 36, kCompare, iSet1400);
  KA7_GROUP(B, 35, kCompare, iSet1500);
  KA7_GROUP(B, 33, kCompare, iSet1504);
  KA7_GROUP(B, 37, kCompare, iSet1508);
  KA7_GROUP(B, 38, kCompare, iSet150C);
  KA7_GROUP(B, 39, kCompare, iSet1510);
  KA7_GROUP(B, 40, kCompare, iSet1514);
  KA7_GROUP(B, 41, kCompare, iSet1704);
  KA7_GROUP(B, 42, kCompare, iSet1708);
  KA7_GROUP(B, 52, kCompare, iSet121C);
  KA7_GROUP(B, 53, kCompare, iSet6000);
  KA7_GROUP(B, 55, kCompare, iSet6004);
  KA7_GROUP(M, 7, kCompare, iSet600C);
  KA7_GROUP(B, 54, kCompare, sSlot);
  KA7_GROUP(B, 58, kNoCompare, sAssistCameraMAC);
  KA7_GROUP(B, 59, kNoCompare, rCrop);
  KA7_GROUP(B, 59, kNoCompare, rCropBertrand);
  KA7_GROUP(M, 8, kCompare, iSetLast);
#undef KA7_GROUP
}

bool HasBit(const QmcDedicated& r, int mask, int bit) {
  return Has(mask == B ? r.uiDedicatedUsageMask : r.uiDedicatedUsageMask2, bit);
}

void SetBit(QmcDedicated& r, int mask, int bit) {
  (mask == B ? r.uiDedicatedUsageMask : r.uiDedicatedUsageMask2) |= 1ull << bit;
}

void MergeBodyInfo(QmcBodyInfo& d, const QmcBodyInfo& s, bool whole) {
  if (whole) {
    d = s;
    return;
  }
  const uint64_t m = s.uiInfoMask;
  if (Has(m, 0)) d.sIPv4Address = s.sIPv4Address;
  if (Has(m, 1)) d.sIPv4Mask = s.sIPv4Mask;
  if (Has(m, 2)) d.sIPv4Gateway = s.sIPv4Gateway;
  if (Has(m, 3)) d.sIPv6Address = s.sIPv6Address;
  if (Has(m, 4)) d.iIPv6Prefix = s.iIPv6Prefix;
  if (Has(m, 5)) d.iDHCP = s.iDHCP;
  if (Has(m, 6)) d.iIPVersion = s.iIPVersion;
}

// The mode entry's plain values by data bit (the turret shutters and the
// Brisa groups are handled apart).
template <class Op>
void ForEachModeValue(Op&& op) {
#define KA7_MODE(bit, member) op(bit, [](auto& e) -> auto& { return e.member; })
  KA7_MODE(0, iZPos);
  KA7_MODE(1, iXPos);
  KA7_MODE(2, iYPos);
  KA7_MODE(3, iNosepiece);
  KA7_MODE(4, iTurret1Pos);
  KA7_MODE(5, iTurret1Shutter);
  KA7_MODE(6, iTurret2Pos);
  KA7_MODE(7, iTurret2Shutter);
  KA7_MODE(8, iCondenser);
  KA7_MODE(24, iBarrier1);
  KA7_MODE(25, iBarrier2);
  KA7_MODE(9, iLightPath);
  KA7_MODE(26, iDIALampSwitch);
  KA7_MODE(27, iDIALampPos);
  KA7_MODE(42, iBrisaPos);
  KA7_MODE(43, iBrisaSwitch);
  KA7_MODE(29, iTubeBaseTurret);
  KA7_MODE(31, iMosaMainBranch1);
  KA7_MODE(32, iMosaMainBranch2);
  KA7_MODE(33, iMosaSubBranch);
  KA7_MODE(30, iCorrectionCollar);
  KA7_MODE(34, iDICPrism);
  KA7_MODE(35, iDICPolarizer);
  KA7_MODE(21, iZoom);
  KA7_MODE(36, iAnalyzer);
  KA7_MODE(41, iBertrandLens);
#undef KA7_MODE
}

QString RectText(const QRect& r) {
  return QStringLiteral("(%1,%2,%3,%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

bool TextDiffers(const QString& a, const QString& b) {
  return a.size() != b.size() || a.compare(b, Qt::CaseSensitive) != 0;
}

void MergeQmcData(QmcData& d, const QmcData& s) {
  const uint64_t m = s.uiDataUsageMask;
  if (m == 0) return;
  if (Has(m, 0)) d.iZPos = s.iZPos;
  if (Has(m, 1)) d.iXPos = s.iXPos;
  if (Has(m, 2)) d.iYPos = s.iYPos;
  if (Has(m, 3)) d.iNosepiece = s.iNosepiece;
  if (Has(m, 4)) d.iTurret1Pos = s.iTurret1Pos;
  if (Has(m, 5)) d.iTurret1Shutter = s.iTurret1Shutter;
  if (Has(m, 6)) d.iTurret2Pos = s.iTurret2Pos;
  if (Has(m, 7)) d.iTurret2Shutter = s.iTurret2Shutter;
  if (Has(m, 8)) d.iCondenser = s.iCondenser;
  if (Has(m, 9)) d.iLightPath = s.iLightPath;
  if (Has(m, 10)) d.iShutterEpi = s.iShutterEpi;
  if (Has(m, 11)) d.iShutterDIA = s.iShutterDIA;
  if (Has(m, 12)) d.iShutterAux = s.iShutterAux;
  if (Has(m, 13)) d.iFervoluxPos = s.iFervoluxPos;
  if (Has(m, 14)) d.iFervoluxShutter = s.iFervoluxShutter;
  if (Has(m, 15)) d.iFervoluxSwitch = s.iFervoluxSwitch;
  if (Has(m, 16)) d.iZLKSwitch = s.iZLKSwitch;
  if (Has(m, 17)) d.iZLKOffset = s.iZLKOffset;
  if (Has(m, 19)) d.iZLKDM = s.iZLKDM;
  if (Has(m, 21)) d.iZoom = s.iZoom;
  if (Has(m, 22)) d.iZEscape = s.iZEscape;
  if (Has(m, 24)) d.iBarrier1 = s.iBarrier1;
  if (Has(m, 25)) d.iBarrier2 = s.iBarrier2;
  if (Has(m, 26)) d.iDIALampSwitch = s.iDIALampSwitch;
  if (Has(m, 27)) d.iDIALampPos = s.iDIALampPos;
  if (Has(m, 28)) d.iTubeBaseCamPort = s.iTubeBaseCamPort;
  if (Has(m, 29)) d.iTubeBaseTurret = s.iTubeBaseTurret;
  if (Has(m, 30)) d.iCorrectionCollar = s.iCorrectionCollar;
  if (Has(m, 31)) d.iMosaMainBranch1 = s.iMosaMainBranch1;
  if (Has(m, 32)) d.iMosaMainBranch2 = s.iMosaMainBranch2;
  if (Has(m, 33)) d.iMosaSubBranch = s.iMosaSubBranch;
  if (Has(m, 34)) d.iDICPrism = s.iDICPrism;
  if (Has(m, 35)) d.iDICPolarizer = s.iDICPolarizer;
  if (Has(m, 36)) d.iAnalyzer = s.iAnalyzer;
  if (Has(m, 38)) d.iEpiLedUnit = s.iEpiLedUnit;
  // The selected channel picks one epi LED value; anything outside 1..4 is
  // never used as an index and stands for all four.
  const int unit = s.iEpiLedUnit;
  const bool oneChannel = unit >= 1 && unit <= 4;
  if (Has(m, 39)) {
    if (oneChannel)
      d.iEpiLedPos[unit - 1] = s.iEpiLedPos[unit - 1];
    else
      Assign(d.iEpiLedPos, s.iEpiLedPos);
  }
  if (Has(m, 40)) {
    if (oneChannel)
      d.iEpiLedSwitch[unit - 1] = s.iEpiLedSwitch[unit - 1];
    else
      Assign(d.iEpiLedSwitch, s.iEpiLedSwitch);
  }
  if (Has(m, 41)) d.iBertrandLens = s.iBertrandLens;
  if (Has(m, 42)) Assign(d.iBrisaPos, s.iBrisaPos);
  if (Has(m, 43)) Assign(d.iBrisaSwitch, s.iBrisaSwitch);
  if (Has(m, 49)) d.iZReference = s.iZReference;
  if (Has(m, 50)) d.iXReference = s.iXReference;
  if (Has(m, 51)) d.iYReference = s.iYReference;
  if (Has(m, 52)) d.iZLimitState = s.iZLimitState;
  if (Has(m, 53)) d.iXLimitState = s.iXLimitState;
  if (Has(m, 54)) d.iYLimitState = s.iYLimitState;
  // Speeds, tolerances, iCamera (48) and iCollarLimitState (55) reach the
  // mirror only by whole-record copy.
}

void MergeQmcMetaData(QmcMetaData& d, const QmcMetaData& s) {
  const uint64_t m = s.uiMetaDataUsageMask;
  if (Has(m, 0)) Assign(d.sObjective, s.sObjective);
  for (int list = 0; list < kNameListCount; ++list)
    if (Has(m, MetaDataBitOfNameList(list))) Assign(d.sPositionName[list], s.sPositionName[list]);
  if (Has(m, 14)) Assign(d.iLedWavelength, s.iLedWavelength);
  if (Has(m, 15)) Assign(d.iLedWavelength2, s.iLedWavelength2);
  if (Has(m, 28)) Assign(d.iXSoftLimit, s.iXSoftLimit);
  if (Has(m, 29)) Assign(d.iYSoftLimit, s.iYSoftLimit);
  if (Has(m, 30)) Assign(d.iZSoftLimit, s.iZSoftLimit);
  if (Has(m, 32)) d.bXSoftLimitEnable = s.bXSoftLimitEnable;
  if (Has(m, 33)) d.bYSoftLimitEnable = s.bYSoftLimitEnable;
  if (Has(m, 34)) d.bZSoftLimitEnable = s.bZSoftLimitEnable;
  if (Has(m, 57)) d.sCustomCatalogue = s.sCustomCatalogue;
}

void MergeQmcDedicated(QmcDedicated& d, const QmcDedicated& s) {
  ForEachDedicatedGroup([&](int mask, int bit, Diff, auto get) {
    if (HasBit(s, mask, bit)) Assign(get(d), get(s));
  });
  if (Has(s.uiDedicatedUsageMask, 27)) {
    d.iSet1220 = s.iSet1220;
    Assign(d.iSet1220Table, s.iSet1220Table);
  }
  if (Has(s.uiDedicatedUsageMask, 29)) {
    d.iSet1228 = s.iSet1228;
    Assign(d.iSet1228Table, s.iSet1228Table);
  }
  // Stored positions: the kinds travel with no bit.
  for (int i = 0; i < 4; ++i) {
    if (Has(s.uiDedicatedUsageMask, 60)) d.sStoredPos[i].iZ = s.sStoredPos[i].iZ;
    if (Has(s.uiDedicatedUsageMask, 61)) {
      d.sStoredPos[i].iX = s.sStoredPos[i].iX;
      d.sStoredPos[i].iY = s.sStoredPos[i].iY;
    }
  }
  if (Has(s.uiDedicatedUsageMask, 18)) {
    Assign(d.sPartCodeTable, s.sPartCodeTable);
    Assign(d.sUnit, s.sUnit);
  }
  MergeBodyInfo(d.sBodyInfo, s.sBodyInfo, Has(s.uiDedicatedUsageMask, 17));
}

void MergeQmcModeData(QmcModeData& d, const QmcModeData& s) {
  const int shutterA = ShutterBitOf(g_sDedicated.iShutterTurret1);
  const int shutterB = ShutterBitOf(g_sDedicated.iShutterTurret2);
  for (int i = 0; i < 8; ++i) {
    QmcModeEntry& de = d.sEntry[i];
    const QmcModeEntry& se = s.sEntry[i];
    const uint64_t m = se.uiDataUsageMask;
    if (Has(m, 60)) de.sName = se.sName;
    ForEachModeValue([&](int bit, auto get) {
      if (Has(m, bit)) Assign(get(de), get(se));
    });
    if (shutterA >= 0 && Has(m, shutterA)) de.iShutterA = se.iShutterA;
    if (shutterB >= 0 && Has(m, shutterB)) de.iShutterB = se.iShutterB;
  }
}

void DiffMetaData(const QmcMetaData& ref, QmcMetaData& rec) {
  rec.uiMetaDataUsageMask = 0;
  const uint64_t m = ref.uiMetaDataUsageMask;
  auto mark = [&](int bit) { rec.uiMetaDataUsageMask |= 1ull << bit; };
  if (Has(m, 0)) {
    for (int i = 0; i < 6; ++i)
      if (TextDiffers(ref.sObjective[i].sPartCode, rec.sObjective[i].sPartCode)) {
        mark(0);
        break;
      }
  }
  // Positions compared per list: only those the device has.
  static const int kCompared[kNameListCount] = {7, 6, 6, 7, 7, 4, 4, 1, 1, 6, 2, 8};
  for (int list = 0; list < kNameListCount; ++list) {
    const int bit = MetaDataBitOfNameList(list);
    if (!Has(m, bit)) continue;
    for (int p = 0; p < kCompared[list]; ++p)
      if (TextDiffers(ref.sPositionName[list][p].sName, rec.sPositionName[list][p].sName)) {
        mark(bit);
        break;
      }
  }
  for (int i = 0; i < 4; ++i) {
    if (Has(m, 14) && ref.iLedWavelength[i] != rec.iLedWavelength[i]) mark(14);
    if (Has(m, 15) && ref.iLedWavelength2[i] != rec.iLedWavelength2[i]) mark(15);
  }
  if (Has(m, 57)) mark(57);
}

void DiffDedicated(const QmcDedicated& ref, QmcDedicated& rec) {
  rec.uiDedicatedUsageMask = 0;  // the second mask keeps what it held
  ForEachDedicatedGroup([&](int mask, int bit, Diff diff, auto get) {
    if (diff == kNoCompare || !HasBit(ref, mask, bit)) return;
    if (!Same(get(ref), get(rec))) SetBit(rec, mask, bit);
  });
  const uint64_t m = ref.uiDedicatedUsageMask;
  if (Has(m, 27) && (ref.iSet1220 != rec.iSet1220 || !Same(ref.iSet1220Table[0], rec.iSet1220Table[0])))
    SetBit(rec, B, 27);
  if (Has(m, 29) && (ref.iSet1228 != rec.iSet1228 || !Same(ref.iSet1228Table[0], rec.iSet1228Table[0])))
    SetBit(rec, B, 29);
  for (int i = 0; i < 4; ++i) {
    if (Has(m, 60) && ref.sStoredPos[i].iZ != rec.sStoredPos[i].iZ) SetBit(rec, B, 60);
    if (Has(m, 61) && (ref.sStoredPos[i].iX != rec.sStoredPos[i].iX ||
                       ref.sStoredPos[i].iY != rec.sStoredPos[i].iY))
      SetBit(rec, B, 61);
  }
  if (Has(m, 18)) {
    for (int item : GetEquipmentItems(rec)) {
      if (item < 0 || item >= 100) continue;
      const QmcPartCode& a = ref.sPartCodeTable[item];
      const QmcPartCode& b = rec.sPartCodeTable[item];
      if (TextDiffers(a.sPartCode, b.sPartCode) || a.iPartKind != b.iPartKind) {
        SetBit(rec, B, 18);
        break;
      }
    }
  }
}

void DiffSysData(const QmcDedicated& ref, QmcDedicated& rec) {
  rec.uiDedicatedUsageMask = 0;
  const QString tag = QStringLiteral("DiffSysData: ");
  ModelLog(tag + rec.sSystemName + QStringLiteral(" ") + ref.sSystemName);
  // A password is never written to the log; whether the two agree is enough.
  ModelLog(tag + QStringLiteral("password ") +
           (TextDiffers(rec.sPassword, ref.sPassword) ? QStringLiteral("differs")
                                                      : QStringLiteral("same")));
  ModelLog(tag + rec.sAssistCameraMAC + QStringLiteral(" ") + ref.sAssistCameraMAC);
  ModelLog(tag + RectText(rec.rCrop) + QStringLiteral(" ") + RectText(ref.rCrop));
  ModelLog(tag + RectText(rec.rCropBertrand) + QStringLiteral(" ") + RectText(ref.rCropBertrand));

  const uint64_t m = ref.uiDedicatedUsageMask;
  if (Has(m, 56) && TextDiffers(ref.sSystemName, rec.sSystemName)) SetBit(rec, B, 56);
  if (Has(m, 57) && TextDiffers(ref.sPassword, rec.sPassword)) SetBit(rec, B, 57);
  if (Has(m, 58) && TextDiffers(ref.sAssistCameraMAC, rec.sAssistCameraMAC)) SetBit(rec, B, 58);
  if (Has(m, 59) && (!Same(ref.rCrop, rec.rCrop) || !Same(ref.rCropBertrand, rec.rCropBertrand)))
    SetBit(rec, B, 59);
}

void DiffModeEntry(const QmcModeEntry& ref, QmcModeEntry& rec) {
  rec.uiDataUsageMask = 0;
  auto mark = [&](int bit) { rec.uiDataUsageMask |= 1ull << bit; };
  if (TextDiffers(ref.sName, rec.sName)) mark(60);
  const uint64_t m = ref.uiDataUsageMask;
  ForEachModeValue([&](int bit, auto get) {
    if (Has(m, bit) && !Same(get(ref), get(rec))) mark(bit);
  });
  const int shutterA = ShutterBitOf(g_sDedicated.iShutterTurret1);
  const int shutterB = ShutterBitOf(g_sDedicated.iShutterTurret2);
  if (shutterA >= 0 && Has(m, shutterA) && ref.iShutterA != rec.iShutterA) mark(shutterA);
  if (shutterB >= 0 && Has(m, shutterB) && ref.iShutterB != rec.iShutterB) mark(shutterB);
}

void DiffModeData(const QmcModeData& ref, QmcModeData& rec) {
  rec.uiDataUsageMask = 0;
  for (int i = 0; i < 8; ++i) DiffModeEntry(ref.sEntry[i], rec.sEntry[i]);
}
