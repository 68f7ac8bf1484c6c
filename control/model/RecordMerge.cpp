/*
 * Moves values between the state model's records and finds out which groups of two records differ,
 * with usage masks deciding what takes part. A merge copies the groups that the source's mask
 * names and leaves the destination's masks alone, apart from a body info that is copied whole. The
 * Differing functions return a subset of the bits asked for, while the Diff functions rewrite the
 * mask of their second record. Accessor tables tie bits to fields, so merging and comparing walk
 * the same list. Mode records also depend on the shutter assignments in g_sDedicated, which must
 * be current before modes are merged or compared.
 */
#include "RecordMerge.h"

#include <algorithm>
#include <cstddef>
#include <functional>

#include "CommandText.h"
#include "FilterQueries.h"
#include "Ka7UsageBits.h"
#include "NamePredicates.h"
#include "ObjectiveQueries.h"
#include "Utilities.h"
#include "ModelLog.h"
#include "RecordBits.h"
#include "RecordValueLists.h"

namespace {

using record_bits::Has;
using record_bits::ShutterBitOf;

// Assignment and comparison that also walk (nested) arrays.
template <class T>
void Assign(T& d, const T& s) {
  d = s;
}
// Chosen for arrays, which C++ cannot assign as a whole. Each element goes through Assign again,
// so an array of arrays is unwound one dimension per call until single values are left.
template <class T, std::size_t N>
void Assign(T (&d)[N], const T (&s)[N]) {
  for (std::size_t i = 0; i < N; ++i) Assign(d[i], s[i]);
}

bool Same(const QString& a, const QString& b) { return !TextDiffers(a, b); }
bool Same(const QRect& a, const QRect& b) {
  return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}
// Declared ahead of the array template, whose body calls Same on its elements. The slot overload
// has to be visible there, or an array of slots would fall to the generic form and need an
// operator== for QmcSlot.
bool Same(const QmcSlot& a, const QmcSlot& b);
template <class T>
bool Same(const T& a, const T& b) {
  return a == b;
}
// Without this overload an array would reach the generic ==, which compares addresses, and equal
// contents in two different records would count as different.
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
// Each entry hands op a generic lambda, so the same get works on a const source and on a writable
// destination, and op is compiled for each field type it meets. One bit may stand on several
// entries: a merge then copies all of them, and a comparison marks the bit when one of them
// differs.
#define KA7_GROUP(mask, bit, diff, member) \
  op(mask, bit, diff, [](auto& r) -> auto& { return r.member; })
  KA7_GROUP(B, QMC_DEDICATED_MASK_0204, kCompare, iSet0204);
  KA7_GROUP(B, QMC_DEDICATED_MASK_0208, kCompare, iSet0208);
  KA7_GROUP(B, QMC_DEDICATED_MASK_020C, kCompare, iSet020C);
  KA7_GROUP(B, QMC_DEDICATED_MASK_0210, kCompare, iSet0210);
  KA7_GROUP(B, QMC_DEDICATED_MASK_0214, kCompare, iSet0214);
  KA7_GROUP(B, QMC_DEDICATED_MASK_0218, kCompare, iSet0218);
  KA7_GROUP(B, QMC_DEDICATED_MASK_021C, kCompare, iSet021C);
  KA7_GROUP(B, QMC_DEDICATED_MASK_0220, kCompare, iSet0220);
  KA7_GROUP(B, QMC_DEDICATED_MASK_0224, kCompare, iSet0224);
  KA7_GROUP(B, QMC_DEDICATED_MASK_0228, kCompare, iSet0228);
  KA7_GROUP(B, QMC_DEDICATED_MASK_022C, kCompare, iSet022C);
  KA7_GROUP(B, QMC_DEDICATED_MASK_0230, kCompare, iSet0230);
  KA7_GROUP(B, QMC_DEDICATED_MASK_0234, kCompare, iSet0234);
  KA7_GROUP(B, QMC_DEDICATED_MASK_0238, kCompare, iSet0238);
  KA7_GROUP(B, QMC_DEDICATED_MASK_023C, kCompare, iSet023C);
  KA7_GROUP(B, QMC_DEDICATED_MASK_0240, kCompare, iSet0240);
  KA7_GROUP(B, QMC_DEDICATED_MASK_0300, kCompare, iSet0300);
  KA7_GROUP(B, QMC_DEDICATED_MASK_0304, kCompare, iSet0304);
  KA7_GROUP(B, QMC_DEDICATED_MASK_0308, kCompare, iSet0308);
  KA7_GROUP(B, QMC_DEDICATED_MASK_0310, kCompare, iSet0310);
  KA7_GROUP(B, QMC_DEDICATED_MASK_0314, kCompare, iSet0314);
  KA7_GROUP(B, QMC_DEDICATED_MASK_0318, kCompare, iSet0318);
  KA7_GROUP(B, QMC_DEDICATED_MASK_031C, kCompare, iSet031C);
  KA7_GROUP(B, QMC_DEDICATED_MASK_0324, kCompare, iSet0324);
  KA7_GROUP(M, QMC_DEDICATED_MASK2_032C, kCompare, iSet032C);
  KA7_GROUP(B, QMC_DEDICATED_MASK_0330, kCompare, iSet0330);
  KA7_GROUP(B, QMC_DEDICATED_MASK_DIA_LAMP_TYPE, kCompare, iDIALampType);
  KA7_GROUP(B, QMC_DEDICATED_MASK_SHUTTER_TURRET1, kCompare, iShutterTurret1);
  KA7_GROUP(B, QMC_DEDICATED_MASK_SHUTTER_TURRET2, kCompare, iShutterTurret2);
  // Both barrier types share one bit, so a record that sets it must hold valid values for the two
  // of them.
  KA7_GROUP(B, QMC_DEDICATED_MASK_BARRIER_SIDES, kCompare, iBarrier1Type);
  KA7_GROUP(B, QMC_DEDICATED_MASK_BARRIER_SIDES, kCompare, iBarrier2Type);
  // The kNoCompare flag matters to DiffDedicated alone. The merge and DedicatedGroupsDiffering
  // ignore it and treat such groups like the rest.
  KA7_GROUP(B, QMC_DEDICATED_MASK_SYSTEM_NAME, kNoCompare, sSystemName);
  KA7_GROUP(B, QMC_DEDICATED_MASK_PASSWORD, kNoCompare, sPassword);
  // The two elements of iSet1200 have a bit each, so one can be merged without the other.
  KA7_GROUP(B, QMC_DEDICATED_MASK_1200, kCompare, iSet1200[0]);
  KA7_GROUP(B, QMC_DEDICATED_MASK_1200_SECOND, kCompare, iSet1200[1]);
  KA7_GROUP(B, QMC_DEDICATED_MASK_1210, kCompare, iSet1210);
  KA7_GROUP(B, QMC_DEDICATED_MASK_1214, kCompare, iSet1214);
  KA7_GROUP(B, QMC_DEDICATED_MASK_1204, kCompare, iSet1204);
  KA7_GROUP(B, QMC_DEDICATED_MASK_1224, kCompare, iSet1224);
  KA7_GROUP(M, QMC_DEDICATED_MASK2_1238, kCompare, iSet1238);
  KA7_GROUP(M, QMC_DEDICATED_MASK2_123C, kCompare, iSet123C);
  KA7_GROUP(B, QMC_DEDICATED_MASK_1300, kCompare, iSet1300);
  KA7_GROUP(B, QMC_DEDICATED_MASK_1310, kCompare, iSet1310);
  KA7_GROUP(B, QMC_DEDICATED_MASK_1314, kCompare, iSet1314);
  KA7_GROUP(B, QMC_DEDICATED_MASK_1318, kNoCompare, iSet1318);
  KA7_GROUP(B, QMC_DEDICATED_MASK_131C, kCompare, iSet131C);
  KA7_GROUP(B, QMC_DEDICATED_MASK_1320, kCompare, iSet1320);
  KA7_GROUP(M, QMC_DEDICATED_MASK2_1324, kCompare, iSet1324);
  KA7_GROUP(M, QMC_DEDICATED_MASK2_1328, kCompare, iSet1328);
  KA7_GROUP(M, QMC_DEDICATED_MASK2_132C, kCompare, iSet132C);
  KA7_GROUP(M, QMC_DEDICATED_MASK2_1330, kCompare, iSet1330);
  KA7_GROUP(B, QMC_DEDICATED_MASK_1400, kCompare, iSet1400);
  KA7_GROUP(B, QMC_DEDICATED_MASK_1500, kCompare, iSet1500);
  KA7_GROUP(B, QMC_DEDICATED_MASK_1504, kCompare, iSet1504);
  KA7_GROUP(B, QMC_DEDICATED_MASK_1508, kCompare, iSet1508);
  KA7_GROUP(B, QMC_DEDICATED_MASK_150C, kCompare, iSet150C);
  KA7_GROUP(B, QMC_DEDICATED_MASK_1510, kCompare, iSet1510);
  KA7_GROUP(B, QMC_DEDICATED_MASK_1514, kCompare, iSet1514);
  KA7_GROUP(B, QMC_DEDICATED_MASK_1704, kCompare, iSet1704);
  KA7_GROUP(B, QMC_DEDICATED_MASK_1708, kCompare, iSet1708);
  KA7_GROUP(B, QMC_DEDICATED_MASK_121C, kCompare, iSet121C);
  KA7_GROUP(B, QMC_DEDICATED_MASK_6000, kCompare, iSet6000);
  KA7_GROUP(B, QMC_DEDICATED_MASK_6004, kCompare, iSet6004);
  KA7_GROUP(M, QMC_DEDICATED_MASK2_600C, kCompare, iSet600C);
  KA7_GROUP(B, QMC_DEDICATED_MASK_SLOTS, kCompare, sSlot);
  KA7_GROUP(B, QMC_DEDICATED_MASK_ASSIST_CAMERA_MAC_ADDRESS, kNoCompare, sAssistCameraMAC);
  KA7_GROUP(B, QMC_DEDICATED_MASK_CROP, kNoCompare, rCrop);
  KA7_GROUP(B, QMC_DEDICATED_MASK_CROP, kNoCompare, rCropBertrand);
  KA7_GROUP(M, QMC_DEDICATED_MASK2_REGISTER90, kCompare, iSetLast);
#undef KA7_GROUP
}

// Here bit is a mask value with the bit already in place, not a bit number as record_bits::Has
// takes. A number would test the wrong bits: 3 would test bits 0 and 1.
bool HasBit(const QmcDedicated& r, int mask, uint64_t bit) {
  return ((mask == B ? r.uiDedicatedUsageMask : r.uiDedicatedUsageMask2) & bit) != 0;
}

void SetBit(QmcDedicated& r, int mask, uint64_t bit) {
  (mask == B ? r.uiDedicatedUsageMask : r.uiDedicatedUsageMask2) |= bit;
}

// With whole set, the full struct is taken, its uiInfoMask included. Otherwise the items named in
// the source's mask are copied one by one and the destination's uiInfoMask stays as it was.
// MergeQmcDedicated sets whole when the version bit is present; without that bit single items
// still get through, because uiInfoMask is checked on its own.
void MergeBodyInfo(QmcBodyInfo& d, const QmcBodyInfo& s, bool whole) {
  if (whole) {
    d = s;
    return;
  }
  const uint64_t m = s.uiInfoMask;
  if (m & QMC_BODY_INFO_MASK_IPV4_ADDRESS) d.sIPv4Address = s.sIPv4Address;
  if (m & QMC_BODY_INFO_MASK_IPV4_MASK) d.sIPv4Mask = s.sIPv4Mask;
  if (m & QMC_BODY_INFO_MASK_IPV4_GATEWAY) d.sIPv4Gateway = s.sIPv4Gateway;
  if (m & QMC_BODY_INFO_MASK_IPV6_ADDRESS) d.sIPv6Address = s.sIPv6Address;
  if (m & QMC_BODY_INFO_MASK_IPV6_PREFIX) d.iIPv6Prefix = s.iIPv6Prefix;
  if (m & QMC_BODY_INFO_MASK_DHCP) d.iDHCP = s.iDHCP;
  if (m & QMC_BODY_INFO_MASK_IP_VERSION) d.iIPVersion = s.iIPVersion;
}

// The mode entry's plain values by data bit (the turret shutters and the
// Brisa groups are handled apart).
template <class Op>
void ForEachModeValue(Op&& op) {
// Bits in this table are numbers, unlike the mask values in the dedicated table. iShutterA and
// iShutterB are absent because their bit depends on the turret assignment at run time;
// MergeQmcModeData and DiffModeEntry handle them after the walk. The Brisa arrays are in the table
// and go through the array forms of Assign and Same.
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

// The order is x, y, width, height: a 640 by 480 rectangle at the origin reads (0,0,640,480).
QString RectText(const QRect& r) {
  return QStringLiteral("(%1,%2,%3,%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

// Case counts, and a null string equals an empty one, since both have size 0. The size test
// settles texts of different length without comparing characters.
bool TextDiffers(const QString& a, const QString& b) {
  return a.size() != b.size() || a.compare(b, Qt::CaseSensitive) != 0;
}

// Fields whose bit is unset in the source's mask keep their value in d. The mask of d is not
// updated, so a caller that wants to know what was merged has to look at s.
void MergeQmcData(QmcData& d, const QmcData& s) {
  const uint64_t m = s.uiDataUsageMask;
  if (m == 0) return;
  if (Has(m, KA7_DATA_BIT_ZPOSITION)) d.iZPos = s.iZPos;
  if (Has(m, KA7_DATA_BIT_XPOSITION)) d.iXPos = s.iXPos;
  if (Has(m, KA7_DATA_BIT_YPOSITION)) d.iYPos = s.iYPos;
  if (Has(m, KA7_DATA_BIT_NOSEPIECE)) d.iNosepiece = s.iNosepiece;
  if (Has(m, KA7_DATA_BIT_TURRET1POS)) d.iTurret1Pos = s.iTurret1Pos;
  if (Has(m, KA7_DATA_BIT_TURRET1SHUTTER)) d.iTurret1Shutter = s.iTurret1Shutter;
  if (Has(m, KA7_DATA_BIT_TURRET2POS)) d.iTurret2Pos = s.iTurret2Pos;
  if (Has(m, KA7_DATA_BIT_TURRET2SHUTTER)) d.iTurret2Shutter = s.iTurret2Shutter;
  if (Has(m, KA7_DATA_BIT_CONDENSER)) d.iCondenser = s.iCondenser;
  if (Has(m, KA7_DATA_BIT_LIGHTPATH)) d.iLightPath = s.iLightPath;
  if (Has(m, KA7_DATA_BIT_SHUTTER_EPI)) d.iShutterEpi = s.iShutterEpi;
  if (Has(m, KA7_DATA_BIT_SHUTTER_DIA)) d.iShutterDIA = s.iShutterDIA;
  if (Has(m, KA7_DATA_BIT_SHUTTER_AUX)) d.iShutterAux = s.iShutterAux;
  if (Has(m, KA7_DATA_BIT_FERVOLUX_POS)) d.iFervoluxPos = s.iFervoluxPos;
  if (Has(m, KA7_DATA_BIT_FERVOLUX_SHUTTER)) d.iFervoluxShutter = s.iFervoluxShutter;
  if (Has(m, KA7_DATA_BIT_FERVOLUX_SWITCH)) d.iFervoluxSwitch = s.iFervoluxSwitch;
  if (Has(m, KA7_DATA_BIT_ZLK_SWITCH)) d.iZLKSwitch = s.iZLKSwitch;
  if (Has(m, KA7_DATA_BIT_ZLK_OFFSET)) d.iZLKOffset = s.iZLKOffset;
  if (Has(m, KA7_DATA_BIT_ZLK_DM)) d.iZLKDM = s.iZLKDM;
  if (Has(m, KA7_DATA_BIT_ZOOM)) d.iZoom = s.iZoom;
  if (Has(m, KA7_DATA_BIT_ZESCAPE)) d.iZEscape = s.iZEscape;
  if (Has(m, KA7_DATA_BIT_BARRIER1)) d.iBarrier1 = s.iBarrier1;
  if (Has(m, KA7_DATA_BIT_BARRIER2)) d.iBarrier2 = s.iBarrier2;
  if (Has(m, KA7_DATA_BIT_DIALAMP_SWITCH)) d.iDIALampSwitch = s.iDIALampSwitch;
  if (Has(m, KA7_DATA_BIT_DIALAMP_POS)) d.iDIALampPos = s.iDIALampPos;
  if (Has(m, KA7_DATA_BIT_TUBEBASE_CAMPORT)) d.iTubeBaseCamPort = s.iTubeBaseCamPort;
  if (Has(m, KA7_DATA_BIT_TUBEBASE_TURRET)) d.iTubeBaseTurret = s.iTubeBaseTurret;
  if (Has(m, KA7_DATA_BIT_CORRECTION_COLLAR)) d.iCorrectionCollar = s.iCorrectionCollar;
  if (Has(m, KA7_DATA_BIT_MOSA_MAIN_BRANCH1)) d.iMosaMainBranch1 = s.iMosaMainBranch1;
  if (Has(m, KA7_DATA_BIT_MOSA_MAIN_BRANCH2)) d.iMosaMainBranch2 = s.iMosaMainBranch2;
  if (Has(m, KA7_DATA_BIT_MOSA_SUB_BRANCH)) d.iMosaSubBranch = s.iMosaSubBranch;
  if (Has(m, KA7_DATA_BIT_DIC_PRISM)) d.iDICPrism = s.iDICPrism;
  if (Has(m, KA7_DATA_BIT_DIC_POLARIZER)) d.iDICPolarizer = s.iDICPolarizer;
  if (Has(m, KA7_QMC_BIT_ANALYZER)) d.iAnalyzer = s.iAnalyzer;
  if (Has(m, KA7_DATA_BIT_EPILED_UNIT)) d.iEpiLedUnit = s.iEpiLedUnit;
  // The selected channel picks one epi LED value; anything outside 1..4 is
  // never used as an index and stands for all four.
  const int unit = s.iEpiLedUnit;
  // With unit 3, element 2 of the position or switch array is copied and the other three channels
  // of d stay. With unit 0 or 5 all four are copied. The unit is read from s even when its own bit
  // is unset, so a source that sets an epi LED position or switch bit must also hold a meaningful
  // iEpiLedUnit.
  const bool oneChannel = unit >= 1 && unit <= 4;
  if (Has(m, KA7_DATA_BIT_EPILED_POS)) {
    if (oneChannel)
      d.iEpiLedPos[unit - 1] = s.iEpiLedPos[unit - 1];
    else
      Assign(d.iEpiLedPos, s.iEpiLedPos);
  }
  if (Has(m, KA7_DATA_BIT_EPILED_SWITCH)) {
    if (oneChannel)
      d.iEpiLedSwitch[unit - 1] = s.iEpiLedSwitch[unit - 1];
    else
      Assign(d.iEpiLedSwitch, s.iEpiLedSwitch);
  }
  if (Has(m, KA7_DATA_BIT_BERTRAND_LENS)) d.iBertrandLens = s.iBertrandLens;
  if (Has(m, KA7_QMC_BIT_BRISA_POS)) Assign(d.iBrisaPos, s.iBrisaPos);
  if (Has(m, KA7_QMC_BIT_BRISA_SWITCH)) Assign(d.iBrisaSwitch, s.iBrisaSwitch);
  if (Has(m, KA7_DATA_BIT_ZREFERENCE)) d.iZReference = s.iZReference;
  if (Has(m, KA7_DATA_BIT_XREFERENCE)) d.iXReference = s.iXReference;
  if (Has(m, KA7_DATA_BIT_YREFERENCE)) d.iYReference = s.iYReference;
  if (Has(m, KA7_DATA_BIT_ZLIMIT_STATE)) d.iZLimitState = s.iZLimitState;
  if (Has(m, KA7_DATA_BIT_XLIMIT_STATE)) d.iXLimitState = s.iXLimitState;
  if (Has(m, KA7_DATA_BIT_YLIMIT_STATE)) d.iYLimitState = s.iYLimitState;
  // Speeds, tolerances, iCamera (48) and iCollarLimitState (55) reach the
  // mirror only by whole-record copy.
}

// Finds the one epi LED channel that a request is about, or 0 when it settles on none. Without the
// unit bit the answer is 0 at once. A negative switch value in either the request or the state
// rules a channel out, even when the request names it directly.
int32_t EpiLedChannelAsked(const QmcData& r, const QmcData& state) {
  if (!Has(r.uiDataUsageMask, KA7_DATA_BIT_EPILED_UNIT)) return 0;
  auto there = [&](int c) { return r.iEpiLedSwitch[c - 1] >= 0 && state.iEpiLedSwitch[c - 1] >= 0; };
  if (r.iEpiLedUnit >= 1 && r.iEpiLedUnit <= 4) return there(r.iEpiLedUnit) ? r.iEpiLedUnit : 0;
  if (!Has(r.uiDataUsageMask, KA7_DATA_BIT_EPILED_SWITCH)) return 0;
  // With no unit in 1..4, a single lit channel names itself. Switches {0, 1, 0, -1} give 2 if the
  // state's switches are all 0 or higher; {1, 1, 0, 0} gives 0, because two lit channels leave the
  // choice open.
  int32_t on = 0;
  for (int c = 1; c <= 4; ++c) {
    if (!there(c) || r.iEpiLedSwitch[c - 1] == 0) continue;
    if (on != 0) return 0;
    on = c;
  }
  return on;
}

void MergeRequestIntoState(QmcData& state, const QmcData& request) {
  // Both values must be taken before the merge, which can overwrite the unit and the switches that
  // EpiLedChannelAsked reads from the state.
  const int32_t asked = EpiLedChannelAsked(request, state);
  const int32_t had = state.iEpiLedUnit;
  MergeQmcData(state, request);
  // Undoes the unit that the merge may have written, unless the request settled on a channel. If
  // the state had unit 2 and the request carries unit 0 with no channel lit, the merge writes 0
  // and this line puts 2 back. If channel 3 is the only one lit, the state gets 3.
  state.iEpiLedUnit = asked != 0 ? asked : had;
}

void MergeQmcMetaData(QmcMetaData& d, const QmcMetaData& s) {
  const uint64_t m = s.uiMetaDataUsageMask;
  // Of the objectives and name lists, the positions the record writes.
  for (int p = 1; p <= 8; ++p) {
    // List -1 asks about the objectives, 0 and up about the name lists. Positions count from 1 and
    // elements from 0, so position 8 is element 7. A position that is not written keeps its entry
    // in d, which lets a record change one name without wiping its neighbours.
    if (WritesPosition(s, -1, p)) d.sObjective[p - 1] = s.sObjective[p - 1];
    for (int list = 0; list < kNameListCount; ++list)
      if (WritesPosition(s, list, p)) d.sPositionName[list][p - 1] = s.sPositionName[list][p - 1];
  }
  if (Has(m, KA7_META_BIT_LED_WAVELENGTHS)) Assign(d.iLedWavelength, s.iLedWavelength);
  if (Has(m, KA7_META_BIT_LED_WAVELENGTHS2)) Assign(d.iLedWavelength2, s.iLedWavelength2);
  if (Has(m, KA7_META_BIT_X_SOFT_LIMIT)) Assign(d.iXSoftLimit, s.iXSoftLimit);
  if (Has(m, KA7_META_BIT_Y_SOFT_LIMIT)) Assign(d.iYSoftLimit, s.iYSoftLimit);
  if (Has(m, KA7_META_BIT_Z_SOFT_LIMIT)) Assign(d.iZSoftLimit, s.iZSoftLimit);
  if (Has(m, KA7_QMC_META_BIT_X_SOFT_LIMIT_ENABLE)) d.bXSoftLimitEnable = s.bXSoftLimitEnable;
  if (Has(m, KA7_QMC_META_BIT_Y_SOFT_LIMIT_ENABLE)) d.bYSoftLimitEnable = s.bYSoftLimitEnable;
  if (Has(m, KA7_QMC_META_BIT_Z_SOFT_LIMIT_ENABLE)) d.bZSoftLimitEnable = s.bZSoftLimitEnable;
  if (Has(m, KA7_QMC_META_BIT_CUSTOM_CATALOGUE)) d.sCustomCatalogue = s.sCustomCatalogue;
}

void MergeQmcDedicated(QmcDedicated& d, const QmcDedicated& s) {
  ForEachDedicatedGroup([&](int mask, uint64_t bit, Diff, auto get) {
    // The mask argument picks the mask word as well as the bit, so equal bit values in the two
    // words are not confused.
    if (HasBit(s, mask, bit)) Assign(get(d), get(s));
  });
  // The groups from here on are not in the table and are copied by hand. DedicatedGroupsDiffering
  // and DiffDedicated treat them by hand as well, so a change to such a group has to be followed
  // up in all three functions.
  if (s.uiDedicatedUsageMask & QMC_DEDICATED_MASK_1220) {
    d.iSet1220 = s.iSet1220;
    Assign(d.iSet1220Table, s.iSet1220Table);
  }
  if (s.uiDedicatedUsageMask & QMC_DEDICATED_MASK_1228) {
    d.iSet1228 = s.iSet1228;
    Assign(d.iSet1228Table, s.iSet1228Table);
  }
  // Stored positions: the kinds travel with no bit.
  for (int i = 0; i < 4; ++i) {
    // Z and XY have separate bits: a source with the Z bit alone changes iZ in all four positions
    // and leaves iX and iY as they were.
    if (s.uiDedicatedUsageMask & QMC_DEDICATED_MASK_STORED_Z) d.sStoredPos[i].iZ = s.sStoredPos[i].iZ;
    if (s.uiDedicatedUsageMask & QMC_DEDICATED_MASK_STORED_XY) {
      d.sStoredPos[i].iX = s.sStoredPos[i].iX;
      d.sStoredPos[i].iY = s.sStoredPos[i].iY;
    }
  }
  if (s.uiDedicatedUsageMask & QMC_DEDICATED_MASK_PART_CODES) {
    Assign(d.sPartCodeTable, s.sPartCodeTable);
    Assign(d.sUnit, s.sUnit);
  }
  MergeBodyInfo(d.sBodyInfo, s.sBodyInfo, (s.uiDedicatedUsageMask & QMC_DEDICATED_MASK_VERSION) != 0);
}

void MergeQmcModeData(QmcModeData& d, const QmcModeData& s) {
  // The assignment comes from the global dedicated record, not from s or d. With turret 1 assigned
  // to 2, iShutterA follows bit 11. An assignment outside 1..3 gives -1 and the shutter value is
  // not merged, so a new assignment must be in g_sDedicated before the modes that rely on it are
  // merged.
  const int shutterA = ShutterBitOf(g_sDedicated.iShutterTurret1);
  const int shutterB = ShutterBitOf(g_sDedicated.iShutterTurret2);
  for (int i = 0; i < 8; ++i) {
    QmcModeEntry& de = d.sEntry[i];
    const QmcModeEntry& se = s.sEntry[i];
    // The entry's own mask decides alone. The mask of the record s is not consulted, and the masks
    // in d stay unchanged.
    const uint64_t m = se.uiDataUsageMask;
    if (Has(m, KA7_QMC_BIT_MODE_NAME)) de.sName = se.sName;
    ForEachModeValue([&](int bit, auto get) {
      if (Has(m, bit)) Assign(get(de), get(se));
    });
    // The sign test has to come first, since Has would shift by -1, which is undefined behaviour.
    if (shutterA >= 0 && Has(m, shutterA)) de.iShutterA = se.iShutterA;
    if (shutterB >= 0 && Has(m, shutterB)) de.iShutterB = se.iShutterB;
  }
}

// Changes neither record and ignores their own masks; bits alone says what to compare. It looks
// closer than DiffMetaData: descriptions, the written form of the objectives and the soft limits
// count here too.
uint64_t MetaDataGroupsDiffering(const QmcMetaData& a, const QmcMetaData& b, uint64_t bits) {
  uint64_t out = 0;
  auto mark = [&](int bit, bool differs) {
    if (Has(bits, bit) && differs) out |= 1ull << bit;
  };
  auto names = [](const QmcPositionName (&x)[8], const QmcPositionName (&y)[8]) {
    for (int i = 0; i < 8; ++i)
      if (TextDiffers(x[i].sName, y[i].sName) || TextDiffers(x[i].sDescription, y[i].sDescription)) return true;
    return false;
  };
  // The mark lambda tests the bit itself, but its second argument is worked out before the call.
  // The outer tests, here and for the lists and the catalogue, save that work for groups that were
  // not asked for.
  if (Has(bits, KA7_META_BIT_OBJECTIVES))
    for (int i = 0; i < 8; ++i)
      mark(KA7_META_BIT_OBJECTIVES, WriteQmcObjective(a.sObjective[i]) != WriteQmcObjective(b.sObjective[i]));
  for (int list = 0; list < kNameListCount; ++list) {
    const int bit = MetaDataBitOfNameList(list);
    if (Has(bits, bit)) mark(bit, names(a.sPositionName[list], b.sPositionName[list]));
  }
  mark(KA7_META_BIT_LED_WAVELENGTHS, !Same(a.iLedWavelength, b.iLedWavelength));
  mark(KA7_META_BIT_LED_WAVELENGTHS2, !Same(a.iLedWavelength2, b.iLedWavelength2));
  mark(KA7_META_BIT_X_SOFT_LIMIT, !Same(a.iXSoftLimit, b.iXSoftLimit));
  mark(KA7_META_BIT_Y_SOFT_LIMIT, !Same(a.iYSoftLimit, b.iYSoftLimit));
  mark(KA7_META_BIT_Z_SOFT_LIMIT, !Same(a.iZSoftLimit, b.iZSoftLimit));
  mark(KA7_QMC_META_BIT_X_SOFT_LIMIT_ENABLE, a.bXSoftLimitEnable != b.bXSoftLimitEnable);
  mark(KA7_QMC_META_BIT_Y_SOFT_LIMIT_ENABLE, a.bYSoftLimitEnable != b.bYSoftLimitEnable);
  mark(KA7_QMC_META_BIT_Z_SOFT_LIMIT_ENABLE, a.bZSoftLimitEnable != b.bZSoftLimitEnable);
  if (Has(bits, 57))
    mark(KA7_QMC_META_BIT_CUSTOM_CATALOGUE,
         WriteQmcCatalogue(a.sCustomCatalogue) != WriteQmcCatalogue(b.sCustomCatalogue));
  return out;
}

// The usage masks inside a and b play no part. Each of the two mask words in the result holds only
// bits that were set in the same word of the request.
DedicatedBits DedicatedGroupsDiffering(const QmcDedicated& a, const QmcDedicated& b, const DedicatedBits& bits) {
  DedicatedBits out;
  ForEachDedicatedGroup([&](int mask, uint64_t bit, Diff, auto get) {
    const uint64_t want = mask == B ? bits.mask : bits.mask2;
    if ((want & bit) != 0 && !Same(get(a), get(b))) (mask == B ? out.mask : out.mask2) |= bit;
  });
  auto mark = [&](uint64_t bit, bool differs) {
    if ((bits.mask & bit) != 0 && differs) out.mask |= bit;
  };
  // A group of a value and a table counts as different when either part differs, and the whole
  // table is compared.
  mark(QMC_DEDICATED_MASK_1220, a.iSet1220 != b.iSet1220 || !Same(a.iSet1220Table, b.iSet1220Table));
  mark(QMC_DEDICATED_MASK_1228, a.iSet1228 != b.iSet1228 || !Same(a.iSet1228Table, b.iSet1228Table));
  for (int i = 0; i < 4; ++i) {
    mark(QMC_DEDICATED_MASK_STORED_Z, a.sStoredPos[i].iZ != b.sStoredPos[i].iZ);
    mark(QMC_DEDICATED_MASK_STORED_XY,
         a.sStoredPos[i].iX != b.sStoredPos[i].iX || a.sStoredPos[i].iY != b.sStoredPos[i].iY);
  }
  // These two groups are not compared. They are reported as different whenever they are asked for.
  out.mask |= bits.mask & (QMC_DEDICATED_MASK_VERSION | QMC_DEDICATED_MASK_PART_CODES);
  const QmcBodyInfo& x = a.sBodyInfo;
  const QmcBodyInfo& y = b.sBodyInfo;
  // The position in this array is the bit number in infoItems: iDHCP is element 5, so a change
  // there gives 1 << 5 = 32. An item inserted in the middle would shift the bits of those after
  // it, and the loop's count of 7 has to match the array.
  const bool items[] = {TextDiffers(x.sIPv4Address, y.sIPv4Address), TextDiffers(x.sIPv4Mask, y.sIPv4Mask),
                        TextDiffers(x.sIPv4Gateway, y.sIPv4Gateway), TextDiffers(x.sIPv6Address, y.sIPv6Address),
                        x.iIPv6Prefix != y.iIPv6Prefix,           x.iDHCP != y.iDHCP,
                        x.iIPVersion != y.iIPVersion};
  for (int i = 0; i < 7; ++i)
    if (Has(bits.infoItems, i) && items[i]) out.infoItems |= 1ull << i;
  return out;
}

// Rewrites the entry in place, so a caller that only wants to compare must pass a copy. The order
// of the tests matters: a blank name ends the work before a description can be filled in for it.
void CompleteNameForBody(QmcPositionName& entry, int list) {
  // A cleared position goes out without name or description.
  if (IsBlankText(entry.sName)) {
    entry.sName.clear();
    entry.sDescription.clear();
    return;
  }
  // For a turret, a name found by the filter lookup brings its description along and replaces the
  // one in the entry; an empty result leaves the description alone. For a barrier the description
  // is tested instead of the name, and an open one becomes "Empty". Other lists pass through
  // unchanged.
  if (list == kNameTurret1 || list == kNameTurret2) {
    const QString table = GetFilterTableName(entry.sName, true);
    if (!table.isEmpty()) entry.sDescription = table;
  } else if ((list == kNameBarrier1 || list == kNameBarrier2) && OpenNameKind(entry.sDescription) != 0) {
    entry.sDescription = QStringLiteral("Empty");
  }
}

namespace {

// A text as the body keeps it: one command field, without white space at its ends.
QString AsTheBodyKeepsIt(const QString& text) { return CommandTextField(text).trimmed(); }

bool NameTheBodyWouldChange(const QmcPositionName& held, const QmcPositionName& edit, int list) {
  // Both completed: the program reads an open filter's "Empty" back as its dashes.
  QmcPositionName sent = edit;
  // Both sides are copied because CompleteNameForBody edits its argument, while the caller's
  // records must stay as they are.
  QmcPositionName kept = held;
  CompleteNameForBody(sent, list);
  CompleteNameForBody(kept, list);
  return TextDiffers(AsTheBodyKeepsIt(sent.sName), AsTheBodyKeepsIt(kept.sName)) ||
         TextDiffers(AsTheBodyKeepsIt(sent.sDescription), AsTheBodyKeepsIt(kept.sDescription));
}

}  // namespace

// Narrows the change record to what would alter the body. Compared groups that make no difference
// lose their bit, and the marks say which positions of the objectives and name lists do differ.
// The values in the change record are not touched.
void MarkPositionsTheBodyWouldChange(const QmcMetaData& held, QmcMetaData& change) {
  const uint64_t bits = change.uiMetaDataUsageMask;
  // Here known collects the groups that were asked for and compared, and differ those among them
  // that changed. Both are needed at the end to tell "compared and equal" from "not compared".
  uint64_t known = 0;
  uint64_t differ = 0;
  auto take = [&](int bit, const std::function<bool()>& differs) {
    if (!Has(bits, bit)) return;
    known |= 1ull << bit;
    if (differs()) differ |= 1ull << bit;
  };
  // A position is marked when what the body would keep of it differs.
  auto positions = [&](int bit, int count, uint8_t& marks, const std::function<bool(int)>& differs) {
    // Cleared ahead of take, which returns early when the bit is not set; marks from an earlier
    // use would otherwise survive in a group that is not asked for.
    marks = 0;
    take(bit, [&] {
      // There is no early exit, as each position needs its own mark. Bit i stands for position i +
      // 1, so changes at positions 1 and 3 give 1 + 4 = 5. Eight positions are the most that fit
      // into the uint8_t.
      for (int i = 0; i < count; ++i)
        if (differs(i)) marks = uint8_t(marks | (1u << i));
      return marks != 0;
    });
  };
  // Elements 6 and 7 of the objective array are not compared and get no mark. An objective is
  // covered by two command texts, and a difference in either marks it.
  positions(KA7_META_BIT_OBJECTIVES, 6, change.uiObjectiveMarks, [&](int i) {
    return BuildObjectiveCommandText(held.sObjective[i]) != BuildObjectiveCommandText(change.sObjective[i]) ||
           BuildObjectiveCommandText2(held.sObjective[i]) != BuildObjectiveCommandText2(change.sObjective[i]);
  });
  for (int list = 0; list < kNameListCount; ++list)
    positions(MetaDataBitOfNameList(list), 8, change.uiNameMarks[list], [&](int i) {
      return NameTheBodyWouldChange(held.sPositionName[list][i], change.sPositionName[list][i], list);
    });
  // The body takes four wavelengths of each block.
  take(KA7_META_BIT_LED_WAVELENGTHS, [&] {
    return !std::equal(held.iLedWavelength, held.iLedWavelength + 4, change.iLedWavelength);
  });
  take(KA7_META_BIT_LED_WAVELENGTHS2, [&] {
    return !std::equal(held.iLedWavelength2, held.iLedWavelength2 + 4, change.iLedWavelength2);
  });
  // Groups that were asked for but not compared here, such as the soft limits, keep their bits. If
  // objectives and the X soft limit were asked for and no objective changed, only the limit's bit
  // remains.
  change.uiMetaDataUsageMask = (bits & ~known) | differ;
}

// Marks in rec the groups in which it departs from ref. The mask of ref limits the comparison; the
// old mask of rec is discarded and its values stay. Objectives are judged by part code and name
// lists by sName, so a changed description alone sets no bit. Soft limits and their enable flags
// are not compared and so are not marked.
void DiffMetaData(const QmcMetaData& ref, QmcMetaData& rec) {
  rec.uiMetaDataUsageMask = 0;
  const uint64_t m = ref.uiMetaDataUsageMask;
  auto mark = [&](int bit) { rec.uiMetaDataUsageMask |= 1ull << bit; };
  if (Has(m, KA7_META_BIT_OBJECTIVES)) {
    for (int i = 0; i < 6; ++i)
      if (TextDiffers(ref.sObjective[i].sPartCode, rec.sObjective[i].sPartCode)) {
        mark(KA7_META_BIT_OBJECTIVES);
        break;
      }
  }
  // Positions compared per list: only those the device has.
  static const int kCompared[kNameListCount] = {7, 6, 6, 7, 7, 4, 4, 1, 1, 6, 2, 8};
  for (int list = 0; list < kNameListCount; ++list) {
    const int bit = MetaDataBitOfNameList(list);
    if (!Has(m, bit)) continue;
    // The counts go by list number: list 0 is compared at its first 7 positions, list 7 at its
    // first one alone, and differences beyond the count are ignored. If the lists are renumbered,
    // the table has to follow.
    for (int p = 0; p < kCompared[list]; ++p)
      if (TextDiffers(ref.sPositionName[list][p].sName, rec.sPositionName[list][p].sName)) {
        mark(bit);
        break;
      }
  }
  for (int i = 0; i < 4; ++i) {
    if (Has(m, KA7_META_BIT_LED_WAVELENGTHS) && ref.iLedWavelength[i] != rec.iLedWavelength[i])
      mark(KA7_META_BIT_LED_WAVELENGTHS);
    if (Has(m, KA7_META_BIT_LED_WAVELENGTHS2) && ref.iLedWavelength2[i] != rec.iLedWavelength2[i])
      mark(KA7_META_BIT_LED_WAVELENGTHS2);
  }
  // The catalogue is not compared: it is marked whenever ref has its bit.
  if (Has(m, KA7_QMC_META_BIT_CUSTOM_CATALOGUE)) mark(KA7_QMC_META_BIT_CUSTOM_CATALOGUE);
}

void DiffDedicated(const QmcDedicated& ref, QmcDedicated& rec) {
  rec.uiDedicatedUsageMask = 0;  // the second mask keeps what it held
  ForEachDedicatedGroup([&](int mask, uint64_t bit, Diff diff, auto get) {
    // A group is compared when ref has its bit, whatever rec's mask said before. The system name,
    // password, camera address and crop groups are skipped here and compared in DiffSysData.
    if (diff == kNoCompare || !HasBit(ref, mask, bit)) return;
    if (!Same(get(ref), get(rec))) SetBit(rec, mask, bit);
  });
  const uint64_t m = ref.uiDedicatedUsageMask;
  if ((m & QMC_DEDICATED_MASK_1220) &&
      (ref.iSet1220 != rec.iSet1220 || !Same(ref.iSet1220Table[0], rec.iSet1220Table[0])))
    SetBit(rec, B, QMC_DEDICATED_MASK_1220);
  if ((m & QMC_DEDICATED_MASK_1228) &&
      (ref.iSet1228 != rec.iSet1228 || !Same(ref.iSet1228Table[0], rec.iSet1228Table[0])))
    SetBit(rec, B, QMC_DEDICATED_MASK_1228);
  for (int i = 0; i < 4; ++i) {
    if ((m & QMC_DEDICATED_MASK_STORED_Z) && ref.sStoredPos[i].iZ != rec.sStoredPos[i].iZ)
      SetBit(rec, B, QMC_DEDICATED_MASK_STORED_Z);
    if ((m & QMC_DEDICATED_MASK_STORED_XY) &&
        (ref.sStoredPos[i].iX != rec.sStoredPos[i].iX || ref.sStoredPos[i].iY != rec.sStoredPos[i].iY))
      SetBit(rec, B, QMC_DEDICATED_MASK_STORED_XY);
  }
  if (m & QMC_DEDICATED_MASK_PART_CODES) {
    // Only the items that rec itself lists as equipment are compared, so a difference in the code
    // of another item sets no bit. The range test keeps item valid as an index into the part code
    // table, and one difference settles the group.
    for (int item : GetEquipmentItems(rec)) {
      if (item < 0 || item >= 100) continue;
      const QmcPartCode& a = ref.sPartCodeTable[item];
      const QmcPartCode& b = rec.sPartCodeTable[item];
      if (TextDiffers(a.sPartCode, b.sPartCode) || a.iPartKind != b.iPartKind) {
        SetBit(rec, B, QMC_DEDICATED_MASK_PART_CODES);
        break;
      }
    }
  }
}

void DiffSysData(const QmcDedicated& ref, QmcDedicated& rec) {
  // DiffDedicated clears this mask as well, so running the two in turn on one record keeps only
  // the later result. A caller that needs both must save the mask in between.
  rec.uiDedicatedUsageMask = 0;
  const QString tag = QStringLiteral("DiffSysData: ");
  // The log lines give rec's value first and ref's second, and are written whether or not ref's
  // mask includes the group.
  ModelLog(tag + rec.sSystemName + QStringLiteral(" ") + ref.sSystemName);
  // A password is never written to the log; whether the two agree is enough.
  ModelLog(tag + QStringLiteral("password ") +
           (TextDiffers(rec.sPassword, ref.sPassword) ? QStringLiteral("differs")
                                                      : QStringLiteral("same")));
  ModelLog(tag + rec.sAssistCameraMAC + QStringLiteral(" ") + ref.sAssistCameraMAC);
  ModelLog(tag + RectText(rec.rCrop) + QStringLiteral(" ") + RectText(ref.rCrop));
  ModelLog(tag + RectText(rec.rCropBertrand) + QStringLiteral(" ") + RectText(ref.rCropBertrand));

  const uint64_t m = ref.uiDedicatedUsageMask;
  if ((m & QMC_DEDICATED_MASK_SYSTEM_NAME) && TextDiffers(ref.sSystemName, rec.sSystemName))
    SetBit(rec, B, QMC_DEDICATED_MASK_SYSTEM_NAME);
  if ((m & QMC_DEDICATED_MASK_PASSWORD) && TextDiffers(ref.sPassword, rec.sPassword))
    SetBit(rec, B, QMC_DEDICATED_MASK_PASSWORD);
  if ((m & QMC_DEDICATED_MASK_ASSIST_CAMERA_MAC_ADDRESS) && TextDiffers(ref.sAssistCameraMAC, rec.sAssistCameraMAC))
    SetBit(rec, B, QMC_DEDICATED_MASK_ASSIST_CAMERA_MAC_ADDRESS);
  // One bit covers both rectangles, so a change to either marks the pair, and a later merge copies
  // the two together.
  if ((m & QMC_DEDICATED_MASK_CROP) && (!Same(ref.rCrop, rec.rCrop) || !Same(ref.rCropBertrand, rec.rCropBertrand)))
    SetBit(rec, B, QMC_DEDICATED_MASK_CROP);
}

void DiffModeEntry(const QmcModeEntry& ref, QmcModeEntry& rec) {
  rec.uiDataUsageMask = 0;
  auto mark = [&](int bit) { rec.uiDataUsageMask |= 1ull << bit; };
  // The name is compared without asking ref's mask, so a renamed mode is marked even when ref has
  // no name bit. The other values below need their bit in ref.
  if (TextDiffers(ref.sName, rec.sName)) mark(60);
  const uint64_t m = ref.uiDataUsageMask;
  ForEachModeValue([&](int bit, auto get) {
    if (Has(m, bit) && !Same(get(ref), get(rec))) mark(bit);
  });
  // The same lookup as in MergeQmcModeData. The two agree on which bit means which shutter as long
  // as the assignments in g_sDedicated do not change between a diff and the merge that uses it.
  const int shutterA = ShutterBitOf(g_sDedicated.iShutterTurret1);
  const int shutterB = ShutterBitOf(g_sDedicated.iShutterTurret2);
  if (shutterA >= 0 && Has(m, shutterA) && ref.iShutterA != rec.iShutterA) mark(shutterA);
  if (shutterB >= 0 && Has(m, shutterB) && ref.iShutterB != rec.iShutterB) mark(shutterB);
}

void DiffModeData(const QmcModeData& ref, QmcModeData& rec) {
  // The record's own mask ends as 0 even when modes differ; the result is in the entries' masks.
  rec.uiDataUsageMask = 0;
  for (int i = 0; i < 8; ++i) DiffModeEntry(ref.sEntry[i], rec.sEntry[i]);
}

// Works like DiffModeData, except that one changed unit marks the mode's whole set of units. The
// set is the entry's mask joined with that of the record ref.
void DiffModeDataWhole(const QmcModeData& ref, QmcModeData& rec) {
  constexpr uint64_t kName = KA7_USAGE_MASK(KA7_QMC_BIT_MODE_NAME);
  rec.uiDataUsageMask = 0;
  for (int i = 0; i < 8; ++i) {
    // The units of the body's modes, also those this entry leaves unset.
    QmcModeEntry live = ref.sEntry[i];
    // The name bit is left out of the set, because a name is marked by its own difference and must
    // not be added just because a unit changed.
    const uint64_t units = (live.uiDataUsageMask | ref.uiDataUsageMask) & ~kName;
    // DiffModeEntry compares by the mask of its reference, so the widened mask goes into the copy
    // and ref itself stays unchanged.
    live.uiDataUsageMask = units;
    QmcModeEntry& e = rec.sEntry[i];
    DiffModeEntry(live, e);
    // Suppose the units are bits 0 and 3. If only the nosepiece differs, DiffModeEntry gives bit 3
    // and this line widens it to bits 0 and 3. If only the name differs, the mask stays at bit 60
    // and no unit is added; if nothing differs, it stays 0.
    if (e.uiDataUsageMask & ~kName) e.uiDataUsageMask |= units;
  }
}
