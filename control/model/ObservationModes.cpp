/*
 * Turns a stored mode or a custom check into a wanted body state and compares such a setting with
 * the state the body has now. ApplyModeToData writes straight into the shared g_sData, while
 * MakeDataFromMode fills a separate record whose mask names just the devices that have to change.
 * The two comparison functions return a mask of differing devices and change nothing. The devices
 * behind a mode's shutters A and B and the sub-branch's host are read from g_sDedicated and the
 * metadata, so those must be filled first.
 */
#include "ObservationModes.h"

#include <functional>

#include "AccessoryMask.h"
#include "AccessoryTable.h"
#include "NamePredicates.h"
#include "FilterQueries.h"
#include "Ka7UsageBits.h"
#include "MaskBit.h"
#include "ObjectiveQueries.h"
#include "PositionPredicates.h"
#include "ProcessFlags.h"
#include "RecordBits.h"
#include "TurretQueries.h"

namespace {

using ka7::Bit;
using record_bits::Has;
using record_bits::ShutterBitOf;
bool Motorized(int index) { return g_sMetaData.iControlMode[index] == emmsMotorized; }

// Gives a writable pointer to the shutter field behind a usage bit. ApplyModeToData dereferences
// it without a test, so a bit passed on from there must be one of these three; anything else gives
// null.
int32_t* ShutterField(QmcData& d, int bit) {
  switch (bit) {
    case KA7_DATA_BIT_SHUTTER_EPI: return &d.iShutterEpi;
    case KA7_DATA_BIT_SHUTTER_DIA: return &d.iShutterDIA;
    case KA7_DATA_BIT_SHUTTER_AUX: return &d.iShutterAux;
    default: return nullptr;
  }
}

int32_t ShutterValue(const QmcData& d, int bit) {
  return bit == KA7_DATA_BIT_SHUTTER_EPI   ? d.iShutterEpi
         : bit == KA7_DATA_BIT_SHUTTER_DIA ? d.iShutterDIA
                                           : d.iShutterAux;
}

// A sub-branch difference is reported under the bit of the main branch that
// carries it; with no host it is not reported.
uint64_t SubBranchBit(int host) {
  return host == 1 ? Bit(KA7_DATA_BIT_MOSA_MAIN_BRANCH1) : host == 2 ? Bit(KA7_DATA_BIT_MOSA_MAIN_BRANCH2) : 0;
}

// A negative wanted value leaves its channel out. Wanted {-1, 1, -1, 0} against {0, 1, 1, 0} is no
// difference; with the last channel at 1 it is one.
bool AnyDiffers(const int32_t (&want)[4], const int32_t (&have)[4]) {
  for (int i = 0; i < 4; ++i)
    if (want[i] >= 0 && want[i] != have[i]) return true;
  return false;
}

}  // namespace

// Looks at the same fields that ApplyModeToData writes, but at neither the control mode nor the
// current state, so true means that the entry asks for something, not that something will move.
bool HasAnyDeviceRequest(const QmcModeEntry& e) {
  const uint64_t m = e.uiDataUsageMask;
  if (Has(m, KA7_DATA_BIT_NOSEPIECE) && e.iNosepiece >= 1) return true;
  if (Has(m, KA7_DATA_BIT_CONDENSER) && e.iCondenser >= 1) return true;
  if (Has(m, KA7_DATA_BIT_TURRET1POS) && e.iTurret1Pos >= 1) return true;
  if (Has(m, KA7_DATA_BIT_TURRET2POS) && e.iTurret2Pos >= 1) return true;
  if (Has(m, KA7_DATA_BIT_TURRET1SHUTTER) && e.iTurret1Shutter >= 0) return true;
  if (Has(m, KA7_DATA_BIT_TURRET2SHUTTER) && e.iTurret2Shutter >= 0) return true;
  if (Has(m, KA7_DATA_BIT_BARRIER1) && e.iBarrier1 >= 1) return true;
  if (Has(m, KA7_DATA_BIT_BARRIER2) && e.iBarrier2 >= 1) return true;
  if (Has(m, KA7_DATA_BIT_LIGHTPATH) && e.iLightPath >= 1) return true;
  // Shutters A and B are stored without naming a device; the dedicated record's assignment for
  // each turret decides which usage bit guards them. A negative bit means no such shutter and has
  // to be sorted out before the mask test.
  const int bitA = ShutterBitOf(g_sDedicated.iShutterTurret1);
  const int bitB = ShutterBitOf(g_sDedicated.iShutterTurret2);
  if (bitA >= 0 && Has(m, bitA) && e.iShutterA >= 0) return true;
  if (bitB >= 0 && Has(m, bitB) && e.iShutterB >= 0) return true;
  if (Has(m, KA7_DATA_BIT_DIALAMP_SWITCH) && e.iDIALampSwitch >= 0) return true;
  if (Has(m, KA7_DATA_BIT_DIALAMP_POS) && e.iDIALampPos >= 0) return true;
  for (int i = 0; i < 4; ++i) {
    if (Has(m, KA7_QMC_BIT_BRISA_POS) && e.iBrisaPos[i] >= 0) return true;
    if (Has(m, KA7_QMC_BIT_BRISA_SWITCH) && e.iBrisaSwitch[i] >= 0) return true;
  }
  if (Has(m, KA7_DATA_BIT_TUBEBASE_TURRET) && e.iTubeBaseTurret >= 1) return true;
  if (Has(m, KA7_DATA_BIT_MOSA_MAIN_BRANCH1) && e.iMosaMainBranch1 >= 1) return true;
  if (Has(m, KA7_DATA_BIT_MOSA_MAIN_BRANCH2) && e.iMosaMainBranch2 >= 1) return true;
  if (Has(m, KA7_DATA_BIT_MOSA_SUB_BRANCH) && e.iMosaSubBranch >= 1) return true;
  return false;
}

// Copies each set value over its field in g_sData and leaves the rest alone. The nosepiece, the
// condenser, the turrets with their shutters and the two main branches keep their current value
// unless motorized; the other devices are written whatever their control mode.
void ApplyModeToData(const QmcModeEntry& e) {
  QmcData& d = g_sData;
  const uint64_t m = e.uiDataUsageMask;
  if (Has(m, KA7_DATA_BIT_NOSEPIECE) && Motorized(kCtlNosepiece) && e.iNosepiece >= 1) d.iNosepiece = e.iNosepiece;
  if (Has(m, KA7_DATA_BIT_CONDENSER) && Motorized(kCtlCondenser) && e.iCondenser >= 1) d.iCondenser = e.iCondenser;
  if (Has(m, KA7_DATA_BIT_TURRET1POS) && Motorized(kCtlTurret1) && e.iTurret1Pos >= 1) d.iTurret1Pos = e.iTurret1Pos;
  if (Has(m, KA7_DATA_BIT_TURRET1SHUTTER) && Motorized(kCtlTurret1Shutter) && e.iTurret1Shutter >= 0)
    d.iTurret1Shutter = e.iTurret1Shutter;
  if (Has(m, KA7_DATA_BIT_TURRET2POS) && Motorized(kCtlTurret2) && e.iTurret2Pos >= 1) d.iTurret2Pos = e.iTurret2Pos;
  if (Has(m, KA7_DATA_BIT_TURRET2SHUTTER) && Motorized(kCtlTurret2Shutter) && e.iTurret2Shutter >= 0)
    d.iTurret2Shutter = e.iTurret2Shutter;
  if (Has(m, KA7_DATA_BIT_BARRIER1) && e.iBarrier1 >= 1) d.iBarrier1 = e.iBarrier1;
  if (Has(m, KA7_DATA_BIT_BARRIER2) && e.iBarrier2 >= 1) d.iBarrier2 = e.iBarrier2;
  if (Has(m, KA7_DATA_BIT_LIGHTPATH) && e.iLightPath >= 1) d.iLightPath = e.iLightPath;
  // The aux shutter has no field that a mode writes.
  for (const auto& [bit, value] : {std::pair{ShutterBitOf(g_sDedicated.iShutterTurret1), e.iShutterA},
                                   std::pair{ShutterBitOf(g_sDedicated.iShutterTurret2), e.iShutterB}}) {
    if (bit < 0 || bit == KA7_DATA_BIT_SHUTTER_AUX || !Has(m, bit) || value < 0) continue;
    *ShutterField(d, bit) = value;
  }
  if (Has(m, KA7_DATA_BIT_DIALAMP_SWITCH) && e.iDIALampSwitch >= 0) d.iDIALampSwitch = e.iDIALampSwitch;
  if (Has(m, KA7_DATA_BIT_DIALAMP_POS) && e.iDIALampPos >= 0) d.iDIALampPos = e.iDIALampPos;
  if (Has(m, KA7_QMC_BIT_BRISA_POS)) {
    // Takes over the first channel that has a value and stops. With {-1, 40, -1, 70} the second
    // channel becomes 40 and the fourth keeps what g_sData holds.
    for (int i = 0; i < 4; ++i)
      if (e.iBrisaPos[i] >= 0) {
        d.iBrisaPos[i] = e.iBrisaPos[i];
        break;
      }
  }
  if (Has(m, KA7_QMC_BIT_BRISA_SWITCH)) {
    for (int i = 0; i < 4; ++i)
      if (e.iBrisaSwitch[i] >= 0) {
        d.iBrisaSwitch[i] = e.iBrisaSwitch[i];
        break;
      }
  }
  if (Has(m, KA7_DATA_BIT_TUBEBASE_TURRET) && e.iTubeBaseTurret >= 1) d.iTubeBaseTurret = e.iTubeBaseTurret;
  if (Has(m, KA7_DATA_BIT_MOSA_MAIN_BRANCH1) && Motorized(kCtlMosa1) && e.iMosaMainBranch1 >= 1)
    d.iMosaMainBranch1 = e.iMosaMainBranch1;
  if (Has(m, KA7_DATA_BIT_MOSA_MAIN_BRANCH2) && Motorized(kCtlMosa2) && e.iMosaMainBranch2 >= 1)
    d.iMosaMainBranch2 = e.iMosaMainBranch2;
  if (Has(m, KA7_DATA_BIT_MOSA_SUB_BRANCH) && e.iMosaSubBranch >= 1) d.iMosaSubBranch = e.iMosaSubBranch;
}

// Does not ask whether a device is motorized, so a manual nosepiece that ApplyModeToData would
// leave alone is still reported when it stands elsewhere. Intensities of the DIA lamp and Brisa
// are not compared, so their level cannot cause a difference.
uint64_t GetModeDifferenceMask(const QmcModeEntry& e, const QmcData& d) {
  const uint64_t m = e.uiDataUsageMask;
  uint64_t out = 0;
  auto position = [&](int bit, int32_t want, int32_t have) {
    if (Has(m, bit) && want >= 1 && want != have) out |= Bit(bit);
  };
  // For fields counted from 0, where 0 is a real request such as a closed shutter. A wanted 0
  // against a current 1 sets the bit, while -1 sets nothing.
  auto state = [&](int bit, int32_t want, int32_t have) {
    if (Has(m, bit) && want >= 0 && want != have) out |= Bit(bit);
  };
  position(KA7_DATA_BIT_NOSEPIECE, e.iNosepiece, d.iNosepiece);
  position(KA7_DATA_BIT_CONDENSER, e.iCondenser, d.iCondenser);
  position(KA7_DATA_BIT_TURRET1POS, e.iTurret1Pos, d.iTurret1Pos);
  position(KA7_DATA_BIT_TURRET2POS, e.iTurret2Pos, d.iTurret2Pos);
  position(KA7_DATA_BIT_BARRIER1, e.iBarrier1, d.iBarrier1);
  position(KA7_DATA_BIT_BARRIER2, e.iBarrier2, d.iBarrier2);
  position(KA7_DATA_BIT_LIGHTPATH, e.iLightPath, d.iLightPath);
  position(KA7_DATA_BIT_TUBEBASE_TURRET, e.iTubeBaseTurret, d.iTubeBaseTurret);
  position(KA7_DATA_BIT_MOSA_MAIN_BRANCH1, e.iMosaMainBranch1, d.iMosaMainBranch1);
  position(KA7_DATA_BIT_MOSA_MAIN_BRANCH2, e.iMosaMainBranch2, d.iMosaMainBranch2);
  position(KA7_DATA_BIT_ZOOM, e.iZoom, d.iZoom);
  state(KA7_DATA_BIT_DIC_PRISM, e.iDICPrism, d.iDICPrism);
  state(KA7_DATA_BIT_DIC_POLARIZER, e.iDICPolarizer, d.iDICPolarizer);
  state(KA7_DATA_BIT_TURRET1SHUTTER, e.iTurret1Shutter, d.iTurret1Shutter);
  state(KA7_DATA_BIT_TURRET2SHUTTER, e.iTurret2Shutter, d.iTurret2Shutter);
  state(KA7_QMC_BIT_ANALYZER, e.iAnalyzer, d.iAnalyzer);
  state(KA7_DATA_BIT_DIALAMP_SWITCH, e.iDIALampSwitch, d.iDIALampSwitch);
  state(KA7_DATA_BIT_BERTRAND_LENS, e.iBertrandLens, d.iBertrandLens);
  for (const auto& [bit, value] : {std::pair{ShutterBitOf(g_sDedicated.iShutterTurret1), e.iShutterA},
                                   std::pair{ShutterBitOf(g_sDedicated.iShutterTurret2), e.iShutterB}}) {
    if (bit >= 0) state(bit, value, ShutterValue(d, bit));
  }
  if (Has(m, KA7_QMC_BIT_BRISA_SWITCH) && AnyDiffers(e.iBrisaSwitch, d.iBrisaSwitch))
    out |= Bit(KA7_QMC_BIT_BRISA_SWITCH);
  // The bit tested in the mask is the sub-branch's own, the bit reported is its host's: wanted 2,
  // standing at 1, with host 2 shows up as main branch 2.
  if (Has(m, KA7_DATA_BIT_MOSA_SUB_BRANCH) && e.iMosaSubBranch >= 1 && e.iMosaSubBranch != d.iMosaSubBranch)
    out |= SubBranchBit(g_sMetaData.iControlMode[kCtlSubBranchHost]);
  return out;
}

// Works on the devices present in both masks, so one that the current state does not report cannot
// cause a difference. Devices that a check can also describe by name go through the table further
// down.
uint64_t CompareModeEntry(const CustomCheck& c, const QmcData& d, const QmcMetaData& meta) {
  const uint64_t m = c.uiDataUsageMask & d.uiDataUsageMask;
  uint64_t out = 0;
  auto position = [&](int bit, int32_t want, int32_t have) {
    if (Has(m, bit) && want >= 1 && want != have) out |= Bit(bit);
  };
  auto state = [&](int bit, int32_t want, int32_t have) {
    if (Has(m, bit) && want >= 0 && want != have) out |= Bit(bit);
  };
  position(KA7_DATA_BIT_LIGHTPATH, c.iLightPath, d.iLightPath);
  position(KA7_DATA_BIT_MOSA_MAIN_BRANCH1, c.iMosaMainBranch1, d.iMosaMainBranch1);
  position(KA7_DATA_BIT_MOSA_MAIN_BRANCH2, c.iMosaMainBranch2, d.iMosaMainBranch2);
  position(KA7_DATA_BIT_ZOOM, c.iZoom, d.iZoom);
  state(KA7_DATA_BIT_DIC_PRISM, c.iDICPrism, d.iDICPrism);
  state(KA7_DATA_BIT_DIC_POLARIZER, c.iDICPolarizer, d.iDICPolarizer);
  state(KA7_DATA_BIT_TURRET1SHUTTER, c.iTurret1Shutter, d.iTurret1Shutter);
  state(KA7_DATA_BIT_TURRET2SHUTTER, c.iTurret2Shutter, d.iTurret2Shutter);
  state(KA7_DATA_BIT_SHUTTER_EPI, c.iShutterEpi, d.iShutterEpi);
  state(KA7_DATA_BIT_SHUTTER_DIA, c.iShutterDIA, d.iShutterDIA);
  state(KA7_QMC_BIT_ANALYZER, c.iAnalyzer, d.iAnalyzer);
  state(KA7_DATA_BIT_DIALAMP_SWITCH, c.iDIALampSwitch, d.iDIALampSwitch);
  state(KA7_DATA_BIT_FERVOLUX_SHUTTER, c.iFervoluxShutter, d.iFervoluxShutter);
  state(KA7_DATA_BIT_TUBEBASE_CAMPORT, c.iTubeBaseCamPort, d.iTubeBaseCamPort);
  state(KA7_DATA_BIT_BERTRAND_LENS, c.iBertrandLens, d.iBertrandLens);
  if (Has(m, KA7_DATA_BIT_EPILED_SWITCH) && AnyDiffers(c.iEpiLedSwitch, d.iEpiLedSwitch))
    out |= Bit(KA7_DATA_BIT_EPILED_SWITCH);
  if (Has(m, KA7_QMC_BIT_BRISA_SWITCH) && AnyDiffers(c.iBrisaSwitch, d.iBrisaSwitch))
    out |= Bit(KA7_QMC_BIT_BRISA_SWITCH);
  if (Has(m, KA7_DATA_BIT_MOSA_SUB_BRANCH) && c.iMosaSubBranch >= 1 && c.iMosaSubBranch != d.iMosaSubBranch)
    out |= SubBranchBit(meta.iControlMode[kCtlSubBranchHost]);

  struct Named {
    int bit;
    int32_t want;
    const QString& name;
    int32_t have;
    int range;
    int list;  // -1: the nosepiece, named by the objective's part code
  };
  const Named named[] = {
      {KA7_DATA_BIT_NOSEPIECE, c.iNosepiece, c.sObjective, d.iNosepiece, kRangeNosepiece, -1},
      {KA7_DATA_BIT_CONDENSER, c.iCondenser, c.sCondenser, d.iCondenser, kRangeCondenser, kNameCondenser},
      {KA7_DATA_BIT_TURRET1POS, c.iTurret1Pos, c.sTurret1, d.iTurret1Pos, kRangeTurret1, kNameTurret1},
      {KA7_DATA_BIT_TURRET2POS, c.iTurret2Pos, c.sTurret2, d.iTurret2Pos, kRangeTurret2, kNameTurret2},
      {KA7_DATA_BIT_BARRIER1, c.iBarrier1, c.sBarrier1, d.iBarrier1, kRangeBarrier1, kNameBarrier1},
      {KA7_DATA_BIT_BARRIER2, c.iBarrier2, c.sBarrier2, d.iBarrier2, kRangeBarrier2, kNameBarrier2},
      {KA7_DATA_BIT_TUBEBASE_TURRET, c.iTubeBaseTurret, c.sTubeBaseTurret, d.iTubeBaseTurret, kRangeTubeBaseTurret,
       kNameExPhase},
  };
  for (const Named& n : named) {
    if (!Has(m, n.bit)) continue;
    // A differing number settles the matter. A matching number does not end the test: if the check
    // carries a name too, it is compared below as well.
    if (n.want >= 1 && n.want != n.have) {
      out |= Bit(n.bit);
      continue;
    }
    if (n.name.isEmpty()) continue;
    const int low = meta.iPosRange[n.range][0];
    const int high = meta.iPosRange[n.range][1];
    // A position outside the record's eight entries counts as out of range too.
    if (n.have < low || n.have > high || n.have < 1 || n.have > 8) continue;
    // Positions count from 1 and the arrays from 0, hence the - 1 here and below; the range test
    // above has made sure that the index lies in 0..7.
    if (n.list < 0) {
      if (n.name != meta.sObjective[n.have - 1].sPartCode) out |= Bit(n.bit);
      continue;
    }
    const QString& current = meta.sPositionName[n.list][n.have - 1].sName;
    // Open and blank names count as the same, so a check for an open position is met by a position
    // with no name. Any other name has to match exactly.
    if (IsOpenOrBlankName(n.name)) {
      if (!IsOpenOrBlankName(current)) out |= Bit(n.bit);
    } else if (n.name != current) {
      out |= Bit(n.bit);
    }
  }
  return out;
}

// A device already where the check wants it gets no bit, so an empty mask on return means that
// nothing has to be sent. The request is reset before `d` is read, so the two must not be the same
// record.
QmcData& MakeDataFromMode(const CustomCheck& c, QmcData& r, uint64_t acc, const QmcData& d,
                          const QmcMetaData& meta) {
  InitQmcData(r);
  r.uiDataUsageMask = 0;
  const uint64_t m = c.uiDataUsageMask;
  auto take = [&](int bit, int32_t QmcData::*field, int32_t value) {
    r.*field = value;
    r.uiDataUsageMask |= Bit(bit);
  };
  const int32_t* ctl = meta.iControlMode;

  struct Named {
    uint64_t accessory;
    int control;  // -1: none asked
    int bit;
    int32_t QmcData::*field;
    int32_t want;
    const QString& name;
    int range;
    int list;
    // These two take neither `d` nor `meta` and use the state they read themselves, so the
    // arguments have to describe that same state.
    std::function<bool()> holdsSomething;
    std::function<int(const QString&)> find;
  };
  const Named named[] = {
      {ACC_CONDENSER, kCtlCondenser, KA7_DATA_BIT_CONDENSER, &QmcData::iCondenser, c.iCondenser, c.sCondenser,
       kRangeCondenser, kNameCondenser, IsCondenserPositionFilter, FindCondenserPosition},
      {ACC_TURRET1, kCtlTurret1, KA7_DATA_BIT_TURRET1POS, &QmcData::iTurret1Pos, c.iTurret1Pos, c.sTurret1,
       kRangeTurret1, kNameTurret1, IsTurret1PositionFilter, FindTurret1Position},
      {ACC_TURRET2, kCtlTurret2, KA7_DATA_BIT_TURRET2POS, &QmcData::iTurret2Pos, c.iTurret2Pos, c.sTurret2,
       kRangeTurret2, kNameTurret2, IsTurret2PositionFilter, FindTurret2Position},
      {ACC_BARRIER1, -1, KA7_DATA_BIT_BARRIER1, &QmcData::iBarrier1, c.iBarrier1, c.sBarrier1, kRangeBarrier1,
       kNameBarrier1, IsBarrier1PositionFilter, FindBarrier1Position},
      {ACC_BARRIER2, -1, KA7_DATA_BIT_BARRIER2, &QmcData::iBarrier2, c.iBarrier2, c.sBarrier2, kRangeBarrier2,
       kNameBarrier2, IsBarrier2PositionFilter, FindBarrier2Position},
      {ACC_EYEPIECE_TUBEBASE, -1, KA7_DATA_BIT_TUBEBASE_TURRET, &QmcData::iTubeBaseTurret, c.iTubeBaseTurret,
       c.sTubeBaseTurret, kRangeTubeBaseTurret, kNameExPhase, IsExphPositionFilter, FindExphPosition},
  };
  // The stored name lists have eight entries, so a position must lie in 1..8 besides the body's
  // own range before it is used as an index.
  auto inRange = [&](int range, int position) {
    return position >= meta.iPosRange[range][0] && position <= meta.iPosRange[range][1] && position >= 1 &&
           position <= 8;
  };

  // The nosepiece, named by the objective's part code.
  if ((acc & ACC_NOSEPIECE) && ctl[kCtlNosepiece] == emmsMotorized && Has(m, KA7_DATA_BIT_NOSEPIECE)) {
    // A position number takes precedence over the part code: if it equals the current position,
    // nothing is requested and the code is not looked at.
    if (c.iNosepiece >= 1) {
      if (c.iNosepiece != d.iNosepiece) take(KA7_DATA_BIT_NOSEPIECE, &QmcData::iNosepiece, c.iNosepiece);
    } else if (!c.sObjective.isEmpty() && inRange(kRangeNosepiece, d.iNosepiece) &&
               meta.sObjective[d.iNosepiece - 1].sPartCode != c.sObjective) {
      // Reached when the current objective has another code. A result of 0 or less is dropped, so
      // a code that is not found leads to no request and no error.
      const int found = FindObjectivePositionByCode(c.sObjective);
      if (found > 0) take(KA7_DATA_BIT_NOSEPIECE, &QmcData::iNosepiece, found);
    }
  }
  for (const Named& n : named) {
    // The accessory must be present, motorized where the row names a control mode, and in the
    // check's own mask. The barrier wheels and the tube base carry -1 and skip the second test.
    if (!(acc & n.accessory) || (n.control >= 0 && ctl[n.control] != emmsMotorized) || !Has(m, n.bit)) continue;
    const int32_t current = d.*n.field;
    if (n.want >= 1) {
      if (n.want != current) take(n.bit, n.field, n.want);
      continue;
    }
    if (n.name.isEmpty() || !inRange(n.range, current)) continue;
    int target = 0;
    // An open name asks for a move just when the current position holds something. A position that
    // is open already stays, even if it is not the first open one.
    if (IsOpenOrBlankName(n.name)) {
      if (n.holdsSomething()) target = FirstOpenPositionOf(Bit(n.bit));
    } else if (n.name != meta.sPositionName[n.list][current - 1].sName) {
      target = n.find(n.name);
    }
    if (target > 0) take(n.bit, n.field, target);
  }

  struct Simple {
    uint64_t accessory;
    int control;
    int32_t want;
    int threshold;
    int bit;
    int32_t QmcData::*field;
  };
  const Simple simple[] = {
      {ACC_TURRET_SHUTTER1, kCtlTurret1Shutter, c.iTurret1Shutter, 0, KA7_DATA_BIT_TURRET1SHUTTER,
       &QmcData::iTurret1Shutter},
      {ACC_TURRET_SHUTTER2, kCtlTurret2Shutter, c.iTurret2Shutter, 0, KA7_DATA_BIT_TURRET2SHUTTER,
       &QmcData::iTurret2Shutter},
      {ACC_LIGHTPATH, kCtlLightPath, c.iLightPath, 1, KA7_DATA_BIT_LIGHTPATH, &QmcData::iLightPath},
      {ACC_SHUTTER_EPI, -1, c.iShutterEpi, 0, KA7_DATA_BIT_SHUTTER_EPI, &QmcData::iShutterEpi},
      {ACC_SHUTTER_DIA, -1, c.iShutterDIA, 0, KA7_DATA_BIT_SHUTTER_DIA, &QmcData::iShutterDIA},
      {ACC_DIA_LAMP, -1, c.iDIALampSwitch, 0, KA7_DATA_BIT_DIALAMP_SWITCH, &QmcData::iDIALampSwitch},
      {ACC_DIA_LAMP, -1, c.iDIALampPos, 0, KA7_DATA_BIT_DIALAMP_POS, &QmcData::iDIALampPos},
      {ACC_FERVOLUX, -1, c.iFervoluxShutter, 0, KA7_DATA_BIT_FERVOLUX_SHUTTER, &QmcData::iFervoluxShutter},
      {ACC_FERVOLUX, -1, c.iFervoluxPos, 1, KA7_DATA_BIT_FERVOLUX_POS, &QmcData::iFervoluxPos},
      {ACC_MOSA_MAIN_BRANCH1, kCtlMosa1, c.iMosaMainBranch1, 1, KA7_DATA_BIT_MOSA_MAIN_BRANCH1,
       &QmcData::iMosaMainBranch1},
      {ACC_MOSA_MAIN_BRANCH2, kCtlMosa2, c.iMosaMainBranch2, 1, KA7_DATA_BIT_MOSA_MAIN_BRANCH2,
       &QmcData::iMosaMainBranch2},
      {ACC_MOSA_SUB_BRANCH, kCtlMosaSub, c.iMosaSubBranch, 1, KA7_DATA_BIT_MOSA_SUB_BRANCH, &QmcData::iMosaSubBranch},
  };
  for (const Simple& s : simple) {
    if (!(acc & s.accessory) || (s.control >= 0 && ctl[s.control] != emmsMotorized) || !Has(m, s.bit)) continue;
    // `threshold` is the lowest value that counts as set. With 0 a wanted 0 is a request, so a DIA
    // shutter now at 1 is closed; with 1 a light path of 0 is ignored as not set.
    if (s.want >= s.threshold && s.want != d.*s.field) take(s.bit, s.field, s.want);
  }

  // Channel groups: every channel carries a value, the current one where the
  // check asks nothing new.
  auto channels = [&](int checkBit, const int32_t (&want)[4], const int32_t (&have)[4], int32_t (&out)[4],
                      uint64_t bits, bool selectsUnit) {
    if (!Has(m, checkBit)) return;
    for (int i = 0; i < 4; ++i) {
      // Filling in the current value keeps a group command from changing a channel the check does
      // not mention. Wanted {1, -1, 0, -1} against {0, 1, 0, 1} gives {1, 1, 0, 1}, and the mask
      // bits come from the first channel alone.
      if (want[i] < 0 || want[i] == have[i]) {
        out[i] = have[i];
        continue;
      }
      out[i] = want[i];
      if (selectsUnit) r.iEpiLedUnit = 0;
      r.uiDataUsageMask |= bits;
    }
  };
  if (acc & ACC_EPI_LED) {
    channels(KA7_DATA_BIT_EPILED_SWITCH, c.iEpiLedSwitch, d.iEpiLedSwitch, r.iEpiLedSwitch,
             Bit(KA7_DATA_BIT_EPILED_UNIT) | Bit(KA7_DATA_BIT_EPILED_SWITCH), true);
    channels(KA7_DATA_BIT_EPILED_POS, c.iEpiLedPos, d.iEpiLedPos, r.iEpiLedPos,
             Bit(KA7_DATA_BIT_EPILED_UNIT) | Bit(KA7_DATA_BIT_EPILED_POS), true);
  }
  if (acc & ACC_BRISA) {
    channels(KA7_QMC_BIT_BRISA_SWITCH, c.iBrisaSwitch, d.iBrisaSwitch, r.iBrisaSwitch, Bit(KA7_QMC_BIT_BRISA_SWITCH),
             false);
    channels(KA7_QMC_BIT_BRISA_POS, c.iBrisaPos, d.iBrisaPos, r.iBrisaPos, Bit(KA7_QMC_BIT_BRISA_POS), false);
  }
  return r;
}

// Turns channels on and never off: a check value of 0 is treated like no value. Check {1, 1, 0,
// -1} against {1, 0, 1, 0} gives {-1, 1, -1, -1} and true. If the accessory or the check's bit is
// missing, the request is not touched at all.
bool ApplyModeEpiLedRule(const CustomCheck& c, uint64_t accessoryMask, const QmcData& d, QmcData& request) {
  if (!(accessoryMask & ACC_EPI_LED) || !Has(c.uiDataUsageMask, KA7_DATA_BIT_EPILED_SWITCH)) return false;
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    if (c.iEpiLedSwitch[i] == 1 && d.iEpiLedSwitch[i] != 1) {
      request.iEpiLedSwitch[i] = 1;
      request.iEpiLedUnit = 0;
      request.uiDataUsageMask |= Bit(KA7_DATA_BIT_EPILED_UNIT) | Bit(KA7_DATA_BIT_EPILED_SWITCH);
      any = true;
    } else {
      request.iEpiLedSwitch[i] = -1;
    }
  }
  return any;
}

void AccessoryToDataUsageMask(uint64_t& result, uint64_t acc) {
  result = ExecType == kExecAssistCamera ? 0 : AccessoryBits(acc, &AccessoryDataBits::mode);
}

// Types below 1 mean none, so two wheels without a type are no conflict. The wheel just edited
// keeps its choice: types 3 and 3 with wheel 1 edited become 3 and 0, and 2 is returned. An
// `editedWheel` other than 1 is taken as wheel 2.
int ResolveBarrierTypes(QmcDedicated& r, int editedWheel) {
  const int a = r.iBarrier1Type;
  const int b = r.iBarrier2Type;
  if (a < 1 || b < 1 || a != b) return 0;
  if (editedWheel == 1) {
    r.iBarrier2Type = 0;
    return 2;
  }
  r.iBarrier1Type = 0;
  return 1;
}

// Unlike the barrier types, the turret not edited is given another shutter and is not cleared.
// Both at 1 with turret 1 edited gives 1 and 2; both at 3 gives 3 and 1.
int ResolveShutterAssignments(QmcDedicated& r, int editedTurret) {
  const int a = r.iShutterTurret1;
  const int b = r.iShutterTurret2;
  if (a < 1 || b < 1 || a != b) return 0;
  if (editedTurret == 1) {
    r.iShutterTurret2 = a == 1 ? 2 : 1;
    return 2;
  }
  r.iShutterTurret1 = b == 1 ? 2 : 1;
  return 1;
}

// False covers a toggle other than 1 and 2 as well as a pair that already differs. The toggle is
// tested first because it becomes the row index.
bool ResolveBranchPositionPair(QmcDedicated& r, int toggle, int direction) {
  if (toggle != 1 && toggle != 2) return false;
  int32_t (&pair)[2] = r.iSet1400[toggle - 1];
  if (pair[0] != pair[1]) return false;
  if (direction == 1) {
    // One step is enough as the two were equal: {3, 3} becomes {3, 4}, and {6, 6} wraps to {6, 1}.
    // In the other direction {3, 3} becomes {2, 3}, and {1, 1} wraps to {6, 1}.
    pair[1] = pair[0] + 1 > 6 ? 1 : pair[0] + 1;
  } else {
    pair[0] = pair[1] - 1 < 1 ? 6 : pair[1] - 1;
  }
  return true;
}
