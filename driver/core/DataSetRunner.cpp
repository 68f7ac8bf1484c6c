/*
 * Carries out one data set on the microscope body and reports what the body then shows. Run checks
 * and limits the request and settles its masks, Sub adds a second leg for the correction collar,
 * and SubExe drops items already in place, sends a DataSetCommandPlan through io_, waits, and has
 * Verify compare the result so that differing items can be repeated. The epi LED steps act on
 * whichever channel is selected, so selection and keys run under an EpiChannelHold. Speeds,
 * tolerances, moved items and the last verify errors are kept in mem_ across these calls.
 */
#include "DataSetRunner.h"
#include "DataMaskNames.h"

#include "AssayXYLimits.h"
#include "DataSetPlan.h"
#include "Logger.h"
#include "MaskBit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace ka7::driver {
namespace {

constexpr int kDeviceMissing = MIC_RESULT_UNAVAILABLE;
constexpr int kEpiUnitTryMs = 100;  // a "23F4" unit choice not shown by then is sent again

unsigned long long U(uint64_t v) { return static_cast<unsigned long long>(v); }

// One comparable item: its mask bit, its field's name for the log, and where it lives.
struct Item {
  // Used both to test the usage mask and to look up the log name, so it must belong to the same
  // item as the member pointer beside it.
  int bit;
  const char* field;
  int32_t MIC_DATA::*member;
};

// The items the same-position filter compares, in its order.
const Item kSameItems[] = {
    {0, "iZPOSITION", &MIC_DATA::iZPOSITION},
    {1, "iXPOSITION", &MIC_DATA::iXPOSITION},
    {2, "iYPOSITION", &MIC_DATA::iYPOSITION},
    {3, "iNOSEPIECE", &MIC_DATA::iNOSEPIECE},
    {4, "iTURRET1POS", &MIC_DATA::iTURRET1POS},
    {6, "iTURRET2POS", &MIC_DATA::iTURRET2POS},
    {8, "iCONDENSER", &MIC_DATA::iCONDENSER},
    {9, "iLIGHTPATH", &MIC_DATA::iLIGHTPATH},
    {10, "iSHUTTER_EPI", &MIC_DATA::iSHUTTER_EPI},
    {11, "iSHUTTER_DIA", &MIC_DATA::iSHUTTER_DIA},
    {12, "iSHUTTER_AUX", &MIC_DATA::iSHUTTER_AUX},
    {13, "iFERVOLUX_POS", &MIC_DATA::iFERVOLUX_POS},
    {14, "iFERVOLUX_SHUTTER", &MIC_DATA::iFERVOLUX_SHUTTER},
    {15, "iFERVOLUX_SWITCH", &MIC_DATA::iFERVOLUX_SWITCH},
    {19, "iZLK_DM", &MIC_DATA::iZLK_DM},
    {22, "iZEscape", &MIC_DATA::iZEscape},
    {24, "iFILTERWHEEL_BARRIER1", &MIC_DATA::iFILTERWHEEL_BARRIER1},
    {25, "iFILTERWHEEL_BARRIER2", &MIC_DATA::iFILTERWHEEL_BARRIER2},
    {26, "iDIA_LAMP_Switch", &MIC_DATA::iDIA_LAMP_Switch},
    {27, "iDIA_LAMP_Pos", &MIC_DATA::iDIA_LAMP_Pos},
    {29, "iEYEPIECE_TUBEBASETurret", &MIC_DATA::iEYEPIECE_TUBEBASETurret},
    {30, "iCORRECTION_COLLAR", &MIC_DATA::iCORRECTION_COLLAR},
    {31, "iMOSA_MAINBranch1", &MIC_DATA::iMOSA_MAINBranch1},
    {32, "iMOSA_MAINBranch2", &MIC_DATA::iMOSA_MAINBranch2},
    {33, "iMOSA_SUBBranch", &MIC_DATA::iMOSA_SUBBranch},
    {37, "iANALYZER_POS", &MIC_DATA::iANALYZER_POS},
    {48, "iCamera", &MIC_DATA::iCamera},
};

// Like Item, but for the sub-masks: sub 0-5 are bits of uiTirfSubMask and 6-13 bits of
// uiBrisaSubMask, in one common numbering.
struct SubItem {
  int sub;
  const char* maskName;
  const char* field;
  int32_t MIC_DATA::*member;
};

const SubItem kSubItems[] = {
    {0, "MIC_DATA_SUBMASK_TIRF1_XPOSITION", "iTirf1XPOSITION", &MIC_DATA::iTirf1XPOSITION},
    {1, "MIC_DATA_SUBMASK_TIRF1_YPOSITION", "iTirf1YPOSITION", &MIC_DATA::iTirf1YPOSITION},
    {2, "MIC_DATA_SUBMASK_TIRF2_XPOSITION", "iTirf2XPOSITION", &MIC_DATA::iTirf2XPOSITION},
    {3, "MIC_DATA_SUBMASK_TIRF2_YPOSITION", "iTirf2YPOSITION", &MIC_DATA::iTirf2YPOSITION},
    {4, "MIC_DATA_SUBMASK_TIRF3_XPOSITION", "iTirf3XPOSITION", &MIC_DATA::iTirf3XPOSITION},
    {5, "MIC_DATA_SUBMASK_TIRF3_YPOSITION", "iTirf3YPOSITION", &MIC_DATA::iTirf3YPOSITION},
    {6, "MIC_DATA_SUBMASK_BRISA1_SWITCH", "iBRISA1_SWITCH", &MIC_DATA::iBRISA1_SWITCH},
    {7, "MIC_DATA_SUBMASK_BRISA2_SWITCH", "iBRISA2_SWITCH", &MIC_DATA::iBRISA2_SWITCH},
    {8, "MIC_DATA_SUBMASK_BRISA3_SWITCH", "iBRISA3_SWITCH", &MIC_DATA::iBRISA3_SWITCH},
    {9, "MIC_DATA_SUBMASK_BRISA4_SWITCH", "iBRISA4_SWITCH", &MIC_DATA::iBRISA4_SWITCH},
    {10, "MIC_DATA_SUBMASK_BRISA1_POS", "iBRISA1_POS", &MIC_DATA::iBRISA1_POS},
    {11, "MIC_DATA_SUBMASK_BRISA2_POS", "iBRISA2_POS", &MIC_DATA::iBRISA2_POS},
    {12, "MIC_DATA_SUBMASK_BRISA3_POS", "iBRISA3_POS", &MIC_DATA::iBRISA3_POS},
    {13, "MIC_DATA_SUBMASK_BRISA4_POS", "iBRISA4_POS", &MIC_DATA::iBRISA4_POS},
};

// Items whose difference is an error after a data set (Z, X, Y and the warnings apart).
const Item kVerifyErrors[] = {
    {10, "iSHUTTER_EPI", &MIC_DATA::iSHUTTER_EPI},
    {11, "iSHUTTER_DIA", &MIC_DATA::iSHUTTER_DIA},
    {12, "iSHUTTER_AUX", &MIC_DATA::iSHUTTER_AUX},
    {8, "iCONDENSER", &MIC_DATA::iCONDENSER},
    {4, "iTURRET1POS", &MIC_DATA::iTURRET1POS},
    {5, "iTURRET1SHUTTER", &MIC_DATA::iTURRET1SHUTTER},
    {6, "iTURRET2POS", &MIC_DATA::iTURRET2POS},
    {7, "iTURRET2SHUTTER", &MIC_DATA::iTURRET2SHUTTER},
    {24, "iFILTERWHEEL_BARRIER1", &MIC_DATA::iFILTERWHEEL_BARRIER1},
    {25, "iFILTERWHEEL_BARRIER2", &MIC_DATA::iFILTERWHEEL_BARRIER2},
    {9, "iLIGHTPATH", &MIC_DATA::iLIGHTPATH},
    {26, "iDIA_LAMP_Switch", &MIC_DATA::iDIA_LAMP_Switch},
    {29, "iEYEPIECE_TUBEBASETurret", &MIC_DATA::iEYEPIECE_TUBEBASETurret},
    {31, "iMOSA_MAINBranch1", &MIC_DATA::iMOSA_MAINBranch1},
    {32, "iMOSA_MAINBranch2", &MIC_DATA::iMOSA_MAINBranch2},
    {33, "iMOSA_SUBBranch", &MIC_DATA::iMOSA_SUBBranch},
    {30, "iCORRECTION_COLLAR", &MIC_DATA::iCORRECTION_COLLAR},
    {16, "iZLK_SWITCH", &MIC_DATA::iZLK_SWITCH},
    {19, "iZLK_DM", &MIC_DATA::iZLK_DM},
    {13, "iFERVOLUX_POS", &MIC_DATA::iFERVOLUX_POS},
    {14, "iFERVOLUX_SHUTTER", &MIC_DATA::iFERVOLUX_SHUTTER},
    {38, "iEPI_LEDUnit", &MIC_DATA::iEPI_LEDUnit},
};

// A difference here is logged but does not cause a repeat. Of these, the nosepiece alone still
// turns the result code into a failure, at the end of SubExe.
const Item kVerifyWarnings[] = {
    {3, "iNOSEPIECE", &MIC_DATA::iNOSEPIECE},
    {27, "iDIA_LAMP_Pos", &MIC_DATA::iDIA_LAMP_Pos},
    {17, "iZLK_OFFSET", &MIC_DATA::iZLK_OFFSET},
};

// The two sub-masks use separate bits (0-5 and 6-13), so they can travel as one word and be split
// again with 0x3F and 0x3FC0.
uint64_t SubOf(const MIC_DATA& d) { return d.uiTirfSubMask | d.uiBrisaSubMask; }

}  // namespace

// The record is cleared first, so a field the read does not fill is 0 rather than left over from
// an earlier read.
int DataSetRunner::ReadSub(uint64_t mask, uint64_t sub, MIC_DATA* out) {
  *out = MIC_DATA{};
  return io_.Read(mask, sub, out);
}

namespace {

// Positions the driver walks to one step at a time (each step a command and a
// pause under the library lock): a value outside the unit's range is refused
// before anything moves, instead of stepping towards it for hours.
constexpr int kSteppedPositionMax = 7;  // three bits of status page 2

// Checks without touching the device and stops at the first bad value, which is the one logged.
bool SteppedPositionsInRange(const MIC_DATA& c) {
  auto& L = log::Logger();
  const uint64_t m = c.uiDataUsageMask;
  auto bad = [&](const char* item, int value) {
    L.Printf(-1, "CMicDevice::MIC_DataSet: %s %d out of range.[0~%d]", item, value, kSteppedPositionMax);
    return false;
  };
  if ((m & MIC_DATA_MASK_FERVOLUX_POS) && (c.iFERVOLUX_POS < 0 || c.iFERVOLUX_POS > kSteppedPositionMax))
    return bad("iFERVOLUX_POS", c.iFERVOLUX_POS);
  if (m & MIC_DATA_MASK_EPILED_POS) {
    // A unit number outside 1-4 means all four channels, the same rule ApplyDataSetLights uses;
    // with unit 2, only iEPI_LEDPos[1] is checked.
    const bool all = c.iEPI_LEDUnit < 1 || c.iEPI_LEDUnit > 4;
    for (int unit = 1; unit <= 4; ++unit) {
      if (!all && unit != c.iEPI_LEDUnit) continue;
      const int pos = c.iEPI_LEDPos[unit - 1];
      if (pos < 0 || pos > kSteppedPositionMax) return bad("iEPI_LEDPos", pos);
    }
  }
  return true;
}

}  // namespace

// The masks put into result here choose what is read back at the end. They are taken before
// EnabledMask removes items, so the host also gets the state of items that were not carried out.
int DataSetRunner::Run(const MIC_DATA& host, MIC_DATA* result, int verify) {
  if (!SteppedPositionsInRange(host)) return MIC_RESULT_OUT_OF_RANGE;
  MIC_DATA copy = host;
  // Limits depend on the objective in place. If the nosepiece cannot be read or is outside 1-6,
  // the host's X and Y go on unchanged.
  if ((copy.uiDataUsageMask & (MIC_DATA_MASK_XPOSITION | MIC_DATA_MASK_YPOSITION)) && io_.AssayModeOn()) {
    MIC_DATA now{};
    if (ReadSub(MIC_DATA_MASK_NOSEPIECE, 0, &now) == 0 && now.iNOSEPIECE >= 1 && now.iNOSEPIECE <= 6)
      ClampToAssayXYLimits(io_.ObjectiveCode(now.iNOSEPIECE), &copy);
  }
  uint64_t mask = copy.uiDataUsageMask;
  // The sub-masks decide bits 42 and 43, whatever the host set there.
  if (copy.uiTirfSubMask != 0) mask |= MIC_DATA_MASK_TIRF;
  else mask &= ~MIC_DATA_MASK_TIRF;
  // The group bit was set from the host's sub-mask, before this filter. Should the filter leave
  // nothing, CheckSamePosition clears the group bit later.
  copy.uiTirfSubMask = io_.FilterSubMask(copy.uiTirfSubMask) & 0x3F;
  result->uiTirfSubMask = copy.uiTirfSubMask;
  if (copy.uiBrisaSubMask != 0) mask |= MIC_DATA_MASK_BRISA;
  else mask &= ~MIC_DATA_MASK_BRISA;
  copy.uiBrisaSubMask = io_.FilterSubMask(copy.uiBrisaSubMask) & 0x3FC0;
  result->uiBrisaSubMask = copy.uiBrisaSubMask;
  result->uiDataUsageMask = mask;
  copy.uiDataUsageMask = io_.EnabledMask(mask);
  // Items the body does not carry out are left out without an error (their
  // read-back still comes): the log says which and why.
  if (mask & ~copy.uiDataUsageMask) io_.ReportDropped(mask, copy.uiDataUsageMask);

  // Cleared once per data set, not in SubExe, because both collar legs and the repeats add to it
  // and Sub reads the sum.
  mem_.movedItems = 0;
  const int r = Sub(&copy, result, verify);

  const uint64_t m = copy.uiDataUsageMask;
  // Verify lets Z differ by up to 1000, but here any difference is logged and Z is queried
  // directly, so the host gets that answer. The return code stays as it was. Z is left out when
  // focus holding is switched or the escape is not 0, as the requested height is then not
  // expected.
  if ((m & MIC_DATA_MASK_ZPOSITION) && !(m & MIC_DATA_MASK_ZLK_SWITCH) &&
      (!(m & MIC_DATA_MASK_ZESCAPE) || copy.iZEscape == 0) && result->iZPOSITION != copy.iZPOSITION) {
    log::Logger().Printf(-1, " DataSet Verify is error.[iZPOSITION:%d != %d]", copy.iZPOSITION, result->iZPOSITION);
    int32_t z[4];
    if (io_.Query("D9A0", 4, z) == 0) result->iZPOSITION = z[0];
  }
  return r;
}

// Brings the correction collar to its target from below. When the collar stands above target minus
// pulse, a first leg goes down to that point with all the other items, and a second leg moves the
// collar alone up to the target.
int DataSetRunner::Sub(MIC_DATA* requested, MIC_DATA* result, int verify) {
  MIC_DATA copy = *requested;
  bool backlash = false;
  if (copy.uiDataUsageMask & MIC_DATA_MASK_CORRECTION_COLLAR) {
    MIC_DATA now;
    if (ReadSub(MIC_DATA_MASK_CORRECTION_COLLAR, 0, &now) == 0) {
      const int pulse = std::max(io_.CollarPulse(), 0);
      // With target 100 and pulse 20 the approach point is 80: a collar at 90 goes to 80, then
      // 100, while one at 70 goes straight to 100. The 64-bit type keeps the subtraction from
      // overflowing.
      const int64_t approach = static_cast<int64_t>(requested->iCORRECTION_COLLAR) - pulse;
      if (approach < now.iCORRECTION_COLLAR) {
        // Near the lower end the approach point is held at the limit, so the first leg does not
        // ask for a place below it.
        copy.iCORRECTION_COLLAR = static_cast<int32_t>(std::max<int64_t>(approach, io_.CollarLowerLimit()));
        backlash = true;
      }
    }
  }
  int r = SubExe(&copy, result, nullptr, verify, 1);
  if (backlash) {
    MIC_DATA target{};
    target.uiDataUsageMask = MIC_DATA_MASK_CORRECTION_COLLAR;
    target.iCORRECTION_COLLAR = requested->iCORRECTION_COLLAR;
    // -1 is out of range for each of these, so SubExe puts in the last values in use.
    target.iZSpeed = target.iZTolerance = target.iXSpeed = target.iXTolerance = target.iYSpeed = target.iYTolerance = -1;
    log::Logger().Printf(1, " MIC_DataSet_Sub: CC BACKLASH To target.[%d]", target.iCORRECTION_COLLAR);
    MIC_DATA scratch = target;
    const int second = SubExe(&target, &scratch, nullptr, verify, 1);
    // The first leg read back the approach point; the host must see where the collar ended.
    result->iCORRECTION_COLLAR = scratch.iCORRECTION_COLLAR;
    if (second != 0) r = second;
  }
  // The pause is for data sets that succeeded and really sent an item in kSettingTimeMask; items
  // cancelled as already in place do not count.
  if (r == 0 && (mem_.movedItems & kSettingTimeMask) && io_.HasSettingTimes()) WaitSettingTime();
  return r;
}

// The pause depends on the magnification of the objective now in place. Mode 0 waits the
// configured time, mode 1 a fixed 100 ms, and another mode not at all; an unreadable nosepiece
// means no pause.
void DataSetRunner::WaitSettingTime() {
  MIC_DATA now;
  if (ReadSub(MIC_DATA_MASK_NOSEPIECE, 0, &now) != 0 || now.iNOSEPIECE < 1 || now.iNOSEPIECE > 6) return;
  const int magnification = static_cast<int>(io_.ObjectiveMagnification(now.iNOSEPIECE));
  log::Logger().Printf(1, " MIC_DataSet_Sub: Nosepiece[%d] : Mag[%d]", now.iNOSEPIECE, magnification);
  int mode = 0, time = 0;
  if (!io_.SettingTime(magnification, &mode, &time)) return;
  if (mode == 0 && time > 0) io_.Sleep(time);
  else if (mode == 1) io_.Sleep(100);
}

// A speed of 1-9 becomes the axis's new remembered speed; anything else is replaced by the
// remembered one. It steps over the positions in between, on the same speed, position layout that
// BuildBatchMoveCommand relies on.
void DataSetRunner::KeepTirfSpeeds(MIC_DATA* copy) {
  int32_t* axis = &copy->iTirf1XSpeed;
  for (int k = 0; k < 6; ++k) {
    int32_t& speed = axis[2 * k];
    if (speed >= 1 && speed <= 9) mem_.tirfSpeed[k] = speed;
    else speed = mem_.tirfSpeed[k];
  }
}

// Takes items out of copy's masks when the body already shows the wanted value, so no command is
// sent for them. A failed read is returned with copy unchanged.
int DataSetRunner::CheckSamePosition(MIC_DATA* copy) {
  uint64_t mask = copy->uiDataUsageMask;
  uint64_t sub = SubOf(*copy);
  MIC_DATA now;
  const int r = ReadSub(mask, io_.FilterSubMask(sub), &now);
  if (r != 0) return r;
  auto& L = log::Logger();
  for (const Item& it : kSameItems) {
    // An item the read did not deliver stays in the request: its 0 in the cleared record says
    // nothing about the body.
    if (!(mask & Bit(it.bit)) || !(now.uiDataUsageMask & Bit(it.bit))) continue;
    if (copy->*it.member != now.*it.member) continue;
    mask &= ~Bit(it.bit);
    L.Printf(5, " DataSet is same pos.[%s %s:%d] ---> Cancel!", DataMaskName(it.bit), it.field, copy->*it.member);
  }
  for (const SubItem& it : kSubItems) {
    const uint64_t b = Bit(it.sub);
    const uint64_t group = it.sub < 6 ? MIC_DATA_MASK_TIRF : MIC_DATA_MASK_BRISA;
    if (!(sub & b) || !(mask & group) || !(SubOf(now) & b)) continue;
    if (copy->*it.member != now.*it.member) continue;
    sub &= ~b;
    L.Printf(5, " DataSet is same pos.[%s %s:%d] ---> Cancel!", it.maskName, it.field, copy->*it.member);
  }
  // A group whose last sub-item was cancelled must lose its bit as well, or the usage mask would
  // not reach 0 and SubExe would not take its early exit.
  if ((sub & 0x3F) == 0) mask &= ~MIC_DATA_MASK_TIRF;
  if ((sub & 0x3FC0) == 0) mask &= ~MIC_DATA_MASK_BRISA;
  // Without a known analyzer position nothing can move the analyzer.
  if (const AnalyzerLocator::Place a = io_.Analyzer(); (a.list != 1 && a.list != 2) || a.entry <= 0)
    mask &= ~MIC_DATA_MASK_ANALYZER_POS;
  copy->uiDataUsageMask = mask;
  copy->uiTirfSubMask = sub & 0x3F;
  copy->uiBrisaSubMask = sub & 0x3FC0;
  return 0;
}

// The count goes up even when nothing is held, because the destructor lowers it each time. The
// outermost hold asks for the channel; nested ones, as when StepEpiLed calls SetEpiLedUnit, just
// add to the count.
DataSetRunner::EpiChannelHold::EpiChannelHold(DataSetRunner& runner) : runner_(runner), held_(false) {
  // Inside a walk or a data set's steps the outer hold (or its failed wait) stands.
  if (runner_.epiHolds_++ > 0 || !(runner_.io_.AccessoryMask() & Bit(31))) return;
  // Not held (a holder stopped in a debugger, say): this host goes on without it.
  held_ = runner_.io_.HoldEpiLedChannel(kEpiChannelHoldWaitMs);
}

// The walk is ended while the channel is still held, and only by the outermost hold, so inner
// calls do not end it between two steps.
DataSetRunner::EpiChannelHold::~EpiChannelHold() {
  if (--runner_.epiHolds_ == 0 && runner_.epiWalkTold_) {
    runner_.epiWalkTold_ = false;
    runner_.epiWalkEnd_ = 0;
    runner_.io_.EndEpiLedWalk();
  }
  if (held_) runner_.io_.ReleaseEpiLedChannel();
}

// Returns 0 without doing anything when the accessory bit is missing, so callers need not ask
// first. `choice` marks a unit the data set itself names, as opposed to one selected in passing.
int DataSetRunner::SetEpiLedUnit(int unit, bool choice) {
  if (!(io_.AccessoryMask() & Bit(31))) return 0;
  if (unit < 1 || unit > 4) return MIC_RESULT_OUT_OF_RANGE;
  EpiChannelHold hold(*this);
  MIC_DATA now;
  // If this read fails, the unit counts as not selected and the selection is sent.
  if (ReadSub(MIC_DATA_MASK_EPILED_UNIT, 0, &now) == 0 && now.iEPI_LEDUnit == unit) {
    // Chosen all the same: a walk of another host kept meanwhile (its host
    // stopped) must not put its own channel back over it when it ends.
    if (choice) io_.TellEpiLedChoice(unit);
    return 0;
  }
  log::Logger().Printf(5, ": nNewUnitNo=%d, bOverlaped=%d", unit, 0);
  // Before the first selection of the hold: should this host end before the
  // selection found is back, the server puts it back.
  if (!epiWalkTold_) {
    epiWalkTold_ = true;
    // The value returned is kept for ApplyDataSetLights, which takes 1-4 as the channel to end on.
    epiWalkEnd_ = io_.BeginEpiLedWalk();
  }
  char text[32];
  std::snprintf(text, sizeof text, "23F4,%d", unit);
  for (int i = 0; i < 6; ++i) {
    // Taken before sending, so a status update that arrives between the send and the wait still
    // counts as new.
    const uint64_t seen = io_.StatusCount();
    const int r = io_.Send(text);
    if (r != 0) return r;
    // Each status update is looked at as it comes; a try whose unit does not
    // show within 100 ms is sent again.
    if (WaitEpiLedShown(seen, kEpiUnitTryMs, [unit](const MIC_DATA& d) { return d.iEPI_LEDUnit == unit; }))
      return 0;
  }
  // The keys would now act on whichever unit the body has selected: say so
  // rather than step or switch the wrong one.
  log::Logger().Printf(-1, "CMicDevice::Set_EpiELDUnit: unit %d not selected after 6 tries. [Err.%d]", unit,
                       kEpiUnitNotSelected);
  return kEpiUnitNotSelected;
}

// Waits up to ms milliseconds for a status update that satisfies `shown`, looking at each update
// after `seen`. False means that time ran out, not that the command failed.
bool DataSetRunner::WaitEpiLedShown(uint64_t seen, int ms, const std::function<bool(const MIC_DATA&)>& shown) {
  constexpr uint64_t kEpiBits = MIC_DATA_MASK_EPILED_UNIT | MIC_DATA_MASK_EPILED_POS | MIC_DATA_MASK_EPILED_SWITCH;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    const bool woke = left > 0 && io_.WaitStatusAfter(seen, static_cast<int>(left));
    // Read before the page is looked at: an update arriving during the look then ends the next
    // wait at once instead of being missed.
    seen = io_.StatusCount();
    MIC_DATA now;
    if (ReadSub(kEpiBits, 0, &now) == 0 && shown(now)) return true;
    // The page gets one last look after the time has run out, so even ms = 0 checks once.
    if (!woke) return false;
  }
}

// Moves one channel to a step by single key commands, since the body takes no target here.
// Selecting the channel comes first, because the keys carry no unit number.
int DataSetRunner::StepEpiLed(int unit, int target) {
  if (!(io_.AccessoryMask() & Bit(31))) return 0;
  if (unit < 1 || unit > 4) return MIC_RESULT_OUT_OF_RANGE;
  if (int r = SetEpiLedUnit(unit); r != 0) return r;
  // Selected, the page shows the channel's own step: the body's, not what this host last set.
  MIC_DATA now;
  if (int r = ReadSub(MIC_DATA_MASK_EPILED_UNIT | MIC_DATA_MASK_EPILED_POS, 0, &now); r != 0) return r;
  if (now.iEPI_LEDUnit != unit) {
    log::Logger().Printf(-1, "CMicDevice::StepEpiLedPosition: unit %d no longer selected. [Err.%d]", unit,
                         kEpiUnitNotSelected);
    return kEpiUnitNotSelected;
  }
  const int from = now.iEPI_LEDPos[unit - 1];
  if (from == target) return 0;
  // From step 2 to step 5, "23F4,6" goes out three times; from 5 to 2, "23F4,5" does. The count is
  // fixed by the one read above.
  const char* step = target > from ? "23F4,6" : "23F4,5";
  const uint64_t seen = io_.StatusCount();
  for (int i = 0; i < std::abs(target - from); ++i) {
    const int r = io_.Send(step);
    // The pause comes before the error check, so it follows a failed key as well.
    io_.Sleep(150);
    if (r != 0) return r;
  }
  // What comes next (a switch, the next data set) reads the step from the page:
  // given the time to show it. A body that stops short of the target shows its own.
  if (!WaitEpiLedShown(seen, kEpiLedShownMs,
                       [unit, target](const MIC_DATA& d) { return d.iEPI_LEDPos[unit - 1] == target; }))
    log::Logger().Printf(5, " Epi LED unit %d: step %d not shown (from %d).", unit, target, from);
  return 0;
}

// Switches one channel and waits for the page to show it. A state that does not show in time is
// logged, and the return code still comes from the send.
int DataSetRunner::SetEpiLedSwitch(int unit, int value) {
  if (!(io_.AccessoryMask() & Bit(31))) return 0;
  if (unit < 1 || unit > 4) return MIC_RESULT_OUT_OF_RANGE;
  if (int r = SetEpiLedUnit(unit); r != 0) return r;
  MIC_DATA now;
  // A channel at step 0 is raised to step 1 before it is switched on.
  if (value == 1 && ReadSub(MIC_DATA_MASK_EPILED_POS, 0, &now) == 0 && now.iEPI_LEDPos[unit - 1] == 0) {
    if (int r = StepEpiLed(unit, 1); r != 0) return r;
  }
  const uint64_t seen = io_.StatusCount();
  const int r = io_.Send(value == 1 ? "23F4,8" : "23F4,7");
  if (r == 0) {
    io_.Sleep(150);
    const int want = value == 1 ? 1 : 0;
    if (!WaitEpiLedShown(seen, kEpiLedShownMs,
                         [unit, want](const MIC_DATA& d) { return d.iEPI_LEDSwitch[unit - 1] == want; }))
      log::Logger().Printf(5, " Epi LED unit %d: switch %d not shown.", unit, want);
  }
  return r;
}

// Handles the escape and the two PWS units ahead of the batched moves. The order matters: escaping
// comes first, then the pumps, and returning from escape last, when the state of unit S is known.
// Later failures overwrite earlier ones in the result.
int DataSetRunner::ApplyDataSetZ(const MIC_DATA& c) {
  const uint64_t m = c.uiDataUsageMask;
  if (!(m & (MIC_DATA_MASK_ZESCAPE | MIC_DATA_MASK_PWSS_SWITCH | MIC_DATA_MASK_PWSA_SWITCH))) return 0;
  MIC_DATA now;
  uint64_t readMask = MIC_DATA_MASK_ZESCAPE | MIC_DATA_MASK_PWSS_SWITCH | MIC_DATA_MASK_PWSA_SWITCH | MIC_DATA_MASK_ZLK_SWITCH;
  if (m & MIC_DATA_MASK_ZESCAPE) readMask |= MIC_DATA_MASK_ZPOSITION;
  if (int r = ReadSub(readMask, 0, &now); r != 0) return r;
  int result = 0;
  int pwssOn = now.iPWSS_Switch;
  // 1 and -1 both ask for escape and differ in how it is sent: -1 uses SendOverlap. Comparing the
  // absolute value keeps an escaped body from being told again.
  if ((m & MIC_DATA_MASK_ZESCAPE) && std::abs(c.iZEscape) != now.iZEscape) {
    if (c.iZEscape == 1) {
      if (int r = io_.Send("23A0,9"); r != 0) result = r;
    } else if (c.iZEscape == -1) {
      if (int r = io_.SendOverlap("23A0,9"); r != 0) result = r;
    }
  }
  if (m & MIC_DATA_MASK_PWSS_SWITCH) {
    // A running unit is stopped first even if it is to run again, so a new speed takes effect
    // through a stop, a 300 ms pause and a fresh start.
    if (pwssOn == 1) {
      const int r = io_.Send("23D0,0,1");
      if (r != 0) {
        result = r;
      } else {
        pwssOn = 0;
        mem_.pwsFlag = 1;
        io_.Sleep(300);
      }
    }
    // Focus holding counts as on if the body shows it or this same data set asks for it; unit S is
    // then not started.
    const bool zlkOn = now.iZLK_SWITCH == 1 || ((m & MIC_DATA_MASK_ZLK_SWITCH) && c.iZLK_SWITCH == 1);
    if (c.iPWSS_Switch == 1 && zlkOn) {
      result = kDeviceMissing;
    } else if (c.iPWSS_Switch != pwssOn) {
      // A speed of 0 or less stands for the default. The speed sent is remembered, not the one in
      // the record.
      const int speed = c.iPWSS_Speed > 0 ? c.iPWSS_Speed : io_.PwsDefaultSpeed(0);
      char text[48];
      std::snprintf(text, sizeof text, "23D0,%d,%d", c.iPWSS_Switch, speed);
      const int r = io_.Send(text);
      if (r != 0) {
        result = r;
      } else {
        io_.RememberPws(0, c.iPWSS_Switch, speed);
        pwssOn = c.iPWSS_Switch;
        mem_.pwsFlag = c.iPWSS_Switch ? 0 : 1;
      }
    }
  }
  if (m & MIC_DATA_MASK_PWSA_SWITCH) {
    int pwsaOn = now.iPWSA_Switch;
    // The same stop, pause and restart as for unit S, but without the focus-holding condition.
    if (pwsaOn == 1) {
      const int r = io_.Send("23D1,0,1");
      if (r != 0) {
        result = r;
      } else {
        pwsaOn = 0;
        io_.Sleep(300);
      }
    }
    if (c.iPWSA_Switch != pwsaOn) {
      const int speed = c.iPWSA_Speed > 0 ? c.iPWSA_Speed : io_.PwsDefaultSpeed(1);
      char text[48];
      // The body runs the absorb pump with state 2; state 1 is refused.
      std::snprintf(text, sizeof text, "23D1,%d,%d", c.iPWSA_Switch != 0 ? 2 : 0, speed);
      const int r = io_.Send(text);
      if (r != 0) result = r;
      else io_.RememberPws(1, c.iPWSA_Switch, speed);
    }
  }
  // Return from escape is refused while unit S runs. pwssOn follows the commands sent above, so a
  // data set that stops the unit can also return in one go.
  if ((m & MIC_DATA_MASK_ZESCAPE) && c.iZEscape == 0 && now.iZEscape != 0) {
    if (pwssOn == 1) {
      result = kDeviceMissing;
    } else if (int r = io_.Send("23A0,8"); r != 0) {
      result = r;
    }
  }
  return result;
}

// Works through the lights that are stepped or toggled by keys and so cannot go into a batch. It
// carries on after a failed step and returns the last failure.
int DataSetRunner::ApplyDataSetLights(const MIC_DATA& c) {
  const uint64_t m = c.uiDataUsageMask;
  const uint64_t lights = MIC_DATA_MASK_FERVOLUX_POS | MIC_DATA_MASK_FERVOLUX_SHUTTER | MIC_DATA_MASK_EPILED_UNIT |
                          MIC_DATA_MASK_EPILED_POS | MIC_DATA_MASK_EPILED_SWITCH;
  if (!(m & lights)) return 0;
  int result = 0;
  MIC_DATA now;
  if (int r = ReadSub(MIC_DATA_MASK_FERVOLUX_POS | MIC_DATA_MASK_FERVOLUX_SHUTTER | MIC_DATA_MASK_EPILED_UNIT, 0, &now);
      r != 0)
    return r;
  // Sending it when the states already agree would reverse the shutter, hence the comparison with
  // a fresh read.
  if ((m & MIC_DATA_MASK_FERVOLUX_SHUTTER) && c.iFERVOLUX_SHUTTER != now.iFERVOLUX_SHUTTER) {
    // The shutter command toggles.
    if (int r = io_.Send("23F8,1"); r != 0) result = r;
    else io_.Sleep(500);
  }
  if (m & MIC_DATA_MASK_FERVOLUX_POS) {
    // The first distance limits the loop: from 2 to 5 there are at most three steps. Each round
    // reads the position again and stops early once it is reached or cannot be read.
    const int steps = std::abs(c.iFERVOLUX_POS - now.iFERVOLUX_POS);
    for (int i = 0; i < steps; ++i) {
      MIC_DATA pos;
      if (ReadSub(MIC_DATA_MASK_FERVOLUX_POS, 0, &pos) != 0 || pos.iFERVOLUX_POS == c.iFERVOLUX_POS) break;
      if (int r = io_.Send(c.iFERVOLUX_POS > pos.iFERVOLUX_POS ? "23F8,3" : "23F8,2"); r != 0) result = r;
      io_.Sleep(500);
    }
  }
  // Each step goes to the channel selected for it, and the selection found is put
  // back, with no other host's selection in between.
  const uint64_t epiBits = MIC_DATA_MASK_EPILED_UNIT | MIC_DATA_MASK_EPILED_POS | MIC_DATA_MASK_EPILED_SWITCH;
  std::optional<EpiChannelHold> hold;
  // Held from here to the end of the method, so selecting, switching, stepping and putting the
  // selection back form one walk.
  if (m & epiBits) hold.emplace(*this);
  bool chosen = false;  // the data set's own channel, selected: the one it ends on
  if (m & MIC_DATA_MASK_EPILED_UNIT) {
    if (int r = SetEpiLedUnit(c.iEPI_LEDUnit, true); r != 0) result = r;
    else chosen = (io_.AccessoryMask() & Bit(31)) != 0;
  }
  if (m & (MIC_DATA_MASK_EPILED_POS | MIC_DATA_MASK_EPILED_SWITCH)) {
    MIC_DATA sel;
    // Read before the loop changes the selection. 0 stands for unknown, in which case nothing is
    // put back unless the server named a channel.
    int selected = ReadSub(MIC_DATA_MASK_EPILED_UNIT, 0, &sel) == 0 ? sel.iEPI_LEDUnit : 0;
    const bool all = c.iEPI_LEDUnit < 1 || c.iEPI_LEDUnit > 4;
    for (int unit = 1; unit <= 4; ++unit) {
      if (!all && unit != c.iEPI_LEDUnit) continue;
      // The switch goes before the step: switching on a channel at step 0 raises it to 1, and the
      // step that follows then sets the level asked for.
      if (m & MIC_DATA_MASK_EPILED_SWITCH)
        if (int r = SetEpiLedSwitch(unit, c.iEPI_LEDSwitch[unit - 1]); r != 0) result = r;
      if (m & MIC_DATA_MASK_EPILED_POS)
        if (int r = StepEpiLed(unit, c.iEPI_LEDPos[unit - 1]); r != 0) result = r;
    }
    // The server knows the channel better than this host's read when another
    // host's walk was under way (this one found its selection) or ended with
    // its host (the server has just put its channel back).
    if (!chosen && epiWalkEnd_ >= 1 && epiWalkEnd_ <= 4) selected = epiWalkEnd_;
    if (selected >= 1 && selected <= 4)
      if (int r = SetEpiLedUnit(selected); r != 0) result = r;
  }
  return result;
}

// Compares the request with a fresh read and fills both masks; the differences are reported there
// while the return value is 0. A nonzero return means the read itself failed, and the whole
// request then counts as an error.
int DataSetRunner::Verify(const MIC_DATA& req, uint64_t* errorMask, uint64_t* warningMask) {
  const uint64_t m = req.uiDataUsageMask;
  log::TraceScope scope("CMicDevice::MIC_DataSet_Verify", ": Mask=%llX", U(m));
  *errorMask = *warningMask = 0;
  MIC_DATA now;
  auto& L = log::Logger();
  if (int r = ReadSub(m, SubOf(req), &now); r != 0) {
    *errorMask = m;
    mem_.verifyErrorMask = m;
    L.Printf(-1, " <Err> Verify MASK:%llX, ret=%d", U(m), r);
    return r;
  }
  auto error = [&](int bit, const char* field, int want, int got) {
    *errorMask |= Bit(bit);
    L.Printf(5, " DataSet Verify is error.[%s:%d != %d]", field, want, got);
  };
  // A Z request of 5000 passes at 6000 and fails at 6001. The 64-bit difference cannot overflow
  // for positions far apart. X and Y below work the same way with a limit of 100.
  if ((m & MIC_DATA_MASK_ZPOSITION) && !(m & MIC_DATA_MASK_ZLK_SWITCH) &&
      (!(m & MIC_DATA_MASK_ZESCAPE) || req.iZEscape == 0) &&
      std::abs(static_cast<int64_t>(req.iZPOSITION) - now.iZPOSITION) > 1000)
    error(0, "iZPOSITION", req.iZPOSITION, now.iZPOSITION);
  if ((m & MIC_DATA_MASK_XPOSITION) && std::abs(static_cast<int64_t>(req.iXPOSITION) - now.iXPOSITION) > 100)
    error(1, "iXPOSITION", req.iXPOSITION, now.iXPOSITION);
  if ((m & MIC_DATA_MASK_YPOSITION) && std::abs(static_cast<int64_t>(req.iYPOSITION) - now.iYPOSITION) > 100)
    error(2, "iYPOSITION", req.iYPOSITION, now.iYPOSITION);
  // The signs are dropped because a request of -1 leaves the body showing the same state as 1.
  if ((m & MIC_DATA_MASK_ZESCAPE) && std::abs(req.iZEscape) != std::abs(now.iZEscape))
    error(22, "iZEscape", req.iZEscape, now.iZEscape);
  for (const Item& it : kVerifyWarnings) {
    if (!(m & Bit(it.bit)) || req.*it.member == now.*it.member) continue;
    *warningMask |= Bit(it.bit);
    L.Printf(5, " DataSet Verify is warning.[%s:%d != %d]", it.field, req.*it.member, now.*it.member);
  }
  for (const Item& it : kVerifyErrors)
    if ((m & Bit(it.bit)) && req.*it.member != now.*it.member) error(it.bit, it.field, req.*it.member, now.*it.member);
  for (const SubItem& it : kSubItems) {
    const bool tirf = it.sub < 6;
    // Sub-items have no bits of their own in the error mask: any TIRF difference sets bit 42 and
    // any BRISA one bit 43, so a repeat covers the whole group, less what is already in place.
    if (!(m & (tirf ? MIC_DATA_MASK_TIRF : MIC_DATA_MASK_BRISA)) || !(SubOf(req) & Bit(it.sub))) continue;
    if (req.*it.member != now.*it.member) error(tirf ? 42 : 43, it.field, req.*it.member, now.*it.member);
  }
  if (*errorMask != 0) L.Printf(-1, " <Err> Different MASK:%llX", U(*errorMask));
  mem_.verifyErrorMask = *errorMask;
  return 0;
}

// Asks for the status pages that carry the differing items, so that the next Verify does not
// compare against old contents.
void DataSetRunner::RefreshPages(uint64_t errors, uint64_t warnings) {
  if (errors & ~(MIC_DATA_MASK_TIRF | MIC_DATA_MASK_BRISA)) io_.RequestStatus(1);
  if (errors & (MIC_DATA_MASK_TIRF | MIC_DATA_MASK_BRISA)) io_.RequestStatus(3);
  if ((errors | warnings) & (MIC_DATA_MASK_ZLK_SWITCH | MIC_DATA_MASK_ZLK_OFFSET)) io_.RequestStatus(2);
}

// One pass over a data set, also called by itself for repeats, with verify and readXY 0 so that it
// goes no deeper. The masks in result choose what is read back into it; zlkSwitchedOn may be null.
// The early error returns leave result untouched.
int DataSetRunner::SubExe(MIC_DATA* requested, MIC_DATA* result, int* zlkSwitchedOn, int verify, int readXY) {
  log::TraceScope scope("CMicDevice::MIC_DataSet_SubExe", ": Mask=%llX", U(requested->uiDataUsageMask));
  auto& L = log::Logger();
  if (!io_.Available()) {
    scope.Print(": IsAvailable[FALSE]");
    return kDeviceMissing;
  }
  if (io_.BusyElsewhere()) {
    L.Printf(-1, "Busy was set by another client...");
    return kDeviceMissing;
  }
  // Work goes on in a copy, because filtering, defaults and the analyzer step below change fields
  // the caller still needs.
  MIC_DATA copy = *requested;
  // Speeds and tolerances out of range take the axis's last values.
  int32_t* speeds[3] = {&copy.iZSpeed, &copy.iXSpeed, &copy.iYSpeed};
  int32_t* tolerances[3] = {&copy.iZTolerance, &copy.iXTolerance, &copy.iYTolerance};
  for (int a = 0; a < 3; ++a) {
    // Speeds 1-19 and tolerances 0-9 are taken and remembered per axis. So -1 in both means "as
    // last time".
    if (*speeds[a] >= 1 && *speeds[a] <= 19) mem_.axisSpeed[a] = *speeds[a];
    else *speeds[a] = mem_.axisSpeed[a];
    if (*tolerances[a] >= 0 && *tolerances[a] <= 9) mem_.axisTolerance[a] = *tolerances[a];
    else *tolerances[a] = mem_.axisTolerance[a];
  }
  KeepTirfSpeeds(&copy);
  // The switch item carries all four channels: unasked ones keep their state.
  if (copy.uiBrisaSubMask & 0x3C0) {
    MIC_DATA now;
    if (ReadSub(MIC_DATA_MASK_BRISA, io_.FilterSubMask(0x3C0), &now) == 0) {
      // If the host asks for switch 1 on while the body has 3 on, want[2] becomes 1 and the word
      // sent is 5; without this, switch 3 would be set from whatever the record held. It needs the
      // four switch fields to lie one after another.
      int32_t* want = &copy.iBRISA1_SWITCH;
      const int32_t* have = &now.iBRISA1_SWITCH;
      for (int k = 0; k < 4; ++k)
        if (!(copy.uiBrisaSubMask & Bit(6 + k))) want[k] = have[k];
    }
  }
  // This has to follow the filling-in of values, and a failed read ends the data set before any
  // command is sent.
  if (int r = CheckSamePosition(&copy); r != 0) return r;
  auto fillResult = [&] {
    // Items the body does not have are not read back: the mask says only what was.
    MIC_DATA back = *result;
    back.uiDataUsageMask = back.uiTirfSubMask = back.uiBrisaSubMask = 0;
    if (io_.Read(result->uiDataUsageMask, SubOf(*result), &back) == 0) *result = back;
  };
  // Everything is already in place: no command, no wait and no verify, just the read-back.
  if (copy.uiDataUsageMask == 0) {
    fillResult();
    return 0;
  }
  // A stage move of more than a few units ends with the body's move-done report.
  bool farAxis[2] = {false, false};
  if (readXY) {
    MIC_DATA xy;
    if (ReadSub(MIC_DATA_MASK_XPOSITION | MIC_DATA_MASK_YPOSITION, 0, &xy) == 0) {
      const int32_t want[2] = {copy.iXPOSITION, copy.iYPOSITION}, have[2] = {xy.iXPOSITION, xy.iYPOSITION};
      const uint64_t bits[2] = {MIC_DATA_MASK_XPOSITION, MIC_DATA_MASK_YPOSITION};
      for (int a = 0; a < 2; ++a) {
        if (!(copy.uiDataUsageMask & bits[a])) continue;
        // Cleared before the move is sent, or the report of an earlier move would satisfy
        // WaitMoveDone below.
        io_.ResetMoveDone(a);
        // A distance of 5 is not waited for, one of 6 is.
        farAxis[a] = std::abs(static_cast<int64_t>(want[a]) - have[a]) > 5;
      }
    }
  }
  // The analyzer moves by turning its turret, unless the host asked for that turret itself.
  if (copy.uiDataUsageMask & MIC_DATA_MASK_ANALYZER_POS) {
    const AnalyzerLocator::Place a = io_.Analyzer();
    if (copy.iANALYZER_POS != a.last) {
      // A nonzero request goes to the entry that holds the analyzer, and 0 goes to returnPosition,
      // on whichever of the two turrets `list` names.
      const int target = copy.iANALYZER_POS != 0 && a.entry > 0 ? a.entry : a.returnPosition;
      const uint64_t turretBit = a.list == 1 ? MIC_DATA_MASK_TURRET1POS : MIC_DATA_MASK_TURRET2POS;
      if ((a.list == 1 || a.list == 2) && target > 0 && !(copy.uiDataUsageMask & turretBit)) {
        copy.uiDataUsageMask |= turretBit;
        (a.list == 1 ? copy.iTURRET1POS : copy.iTURRET2POS) = target;
      }
    }
  }
  // Noted after filtering, with the turret added for the analyzer, so that Sub judges the setting
  // time by what is really moved.
  mem_.movedItems |= copy.uiDataUsageMask;

  DataSetCommandPlan plan;
  plan.record = copy;
  plan.shutterKindB0 = io_.ShutterKind(0);
  plan.shutterKindB1 = io_.ShutterKind(1);
  plan.diaLampType = io_.DiaLampType();
  BuildBatchMoveCommand(plan);
  io_.WaitAccessories();

  int zResult = ApplyDataSetZ(copy);
  int running = ApplyDataSetLights(copy);

  // While the PWS unit S is on, Z, the nosepiece and focus holding must not move.
  if (io_.AccessoryMask() & Bit(36)) {
    MIC_DATA pws;
    if (ReadSub(MIC_DATA_MASK_PWSS_SWITCH, 0, &pws) == 0 && pws.iPWSS_Switch == 1) {
      bool dropped = false;
      // Clearing the bit in copy also keeps Verify from reporting the cancelled item; the failure
      // reaches the caller through zResult.
      auto drop = [&](uint64_t bit, const char* name) {
        copy.uiDataUsageMask &= ~bit;
        L.Printf(5, " PWSS is moving.[%s ---> Cancel!, LX_ERR_FAIL", name);
        dropped = true;
      };
      if (copy.uiDataUsageMask & MIC_DATA_MASK_ZPOSITION) drop(MIC_DATA_MASK_ZPOSITION, "MIC_DATA_MASK_ZPOSITION");
      if (copy.uiDataUsageMask & MIC_DATA_MASK_NOSEPIECE) drop(MIC_DATA_MASK_NOSEPIECE, "MIC_DATA_MASK_NOSEPIECE");
      if ((copy.uiDataUsageMask & MIC_DATA_MASK_ZLK_SWITCH) && copy.iZLK_SWITCH == 1)
        drop(MIC_DATA_MASK_ZLK_SWITCH, "MIC_DATA_MASK_ZLK_SWITCH");
      if (dropped) {
        zResult = kDeviceMissing;
        // The first plan still contains the cancelled items and BuildBatchMoveCommand skips a
        // filled plan, so a new one is built from the reduced record.
        plan = DataSetCommandPlan{};
        plan.record = copy;
        plan.shutterKindB0 = io_.ShutterKind(0);
        plan.shutterKindB1 = io_.ShutterKind(1);
        plan.diaLampType = io_.DiaLampType();
        BuildBatchMoveCommand(plan);
      }
    }
  }

  for (const std::string& c : plan.cameraCommands)
    if (int r = io_.SendOverlap(c); r != 0) running = r;
  for (const std::string& c : plan.settingsBatches)
    if (int r = io_.Send(c); r != 0) running = r;
  // The nosepiece goes alone and ahead of the other moves, so that its offset has arrived before
  // an offset or switch-on from this data set is sent. After a failed send there is nothing to
  // wait for.
  bool nosepieceMoved = !plan.nosepieceItems.empty();
  for (const std::string& c : BatchMoveCommands(plan.nosepieceItems))
    if (int r = io_.Send(c); r != 0) {
      running = r;
      nosepieceMoved = false;
    }
  // The new objective brings its own focus-holding offset.
  if (nosepieceMoved && (copy.uiDataUsageMask & MIC_DATA_MASK_NOSEPIECE)) io_.WaitZlkOffset(copy.iNOSEPIECE);
  for (const std::string& c : PlanMoveCommands(plan))
    if (int r = io_.Send(c); r != 0) running = r;

  bool switchedOn = false;
  if (plan.zlkFlags & kZlkSwitchOnFlag) {
    if ((copy.uiDataUsageMask & MIC_DATA_MASK_ZLK_DM) && copy.iZLK_DM == 2) io_.Sleep(100);
    MIC_DATA z;
    const int rr = ReadSub(MIC_DATA_MASK_ZLK_SWITCH | MIC_DATA_MASK_ZLK_STATUS, 0, &z);
    // On with state 0 needs no command. On with state 0x10 is switched off first and then on
    // again. In any other case, a failed read included, the switch-on is simply sent.
    const int state = z.iZLK_STATUS & 0x30;
    if (rr == 0 && z.iZLK_SWITCH == 1 && state == 0) {
      L.Printf(5, " DataSet Zlk Switch ---> Cancel.[%X,%d]", z.iZLK_STATUS, 1);
    } else {
      if (rr == 0 && z.iZLK_SWITCH == 1 && state == 0x10) {
        L.Printf(5, " DataSet Zlk Switch is Disable.[%X,%d]", z.iZLK_STATUS, 1);
        if (int r = io_.Send("21FF,C8,2"); r != 0) running = r;
      }
      if (int r = io_.Send("21FF," + plan.zlkSwitchOn); r != 0) running = r;
      switchedOn = true;
    }
  } else if (copy.uiDataUsageMask & MIC_DATA_MASK_ZLK_OFFSET) {
    // With an offset but no switch-on, focus holding that is already on counts as switched on,
    // which matters for zlkSwitchedOn and the lamp delay.
    MIC_DATA z;
    switchedOn = ReadSub(MIC_DATA_MASK_ZLK_SWITCH, 0, &z) == 0 && z.iZLK_SWITCH == 1;
  }

  const int waited = io_.WaitForDevice();
  if (zlkSwitchedOn) *zlkSwitchedOn = switchedOn ? 1 : 0;
  // A failed wait takes precedence over a failed send.
  int code = waited != 0 ? waited : running;

  if (verify) {
    if (code == 0) {
      // A lamp switched on needs a moment before what it lights is looked at.
      if (!switchedOn && io_.DiaLampType() != 1 && (copy.uiDataUsageMask & MIC_DATA_MASK_DIALAMP_SWITCH) &&
          copy.iDIA_LAMP_Switch == 1) {
        // The delay is skipped when focus holding has just been switched on, for lamp type 1, and
        // when the lamp was already on and so dropped from the mask.
        const int delay = io_.DiaLampSwitchDelay();
        if (delay > 0) {
          scope.Print(": DIA Lamp On WaitTime (%dms)", delay);
          io_.Sleep(delay);
        }
      }
      for (int a = 0; a < 2; ++a)
        if (farAxis[a]) io_.WaitMoveDone(a, 100);
    }
    uint64_t errors = 0, warnings = 0;
    int retry = Verify(copy, &errors, &warnings);
    RefreshPages(errors, warnings);
    // Up to three passes. Each one first looks again up to twice, after short pauses, since a slow
    // unit may just need time; what still differs is then sent again and compared once more. A
    // failed read ends the loop with errors still set, so it counts as a failure.
    for (int pass = 0; retry == 0 && errors != 0 && pass < 3;) {
      for (int t = 0; t < 2 && errors != 0 && retry == 0; ++t) {
        io_.Sleep((errors & (MIC_DATA_MASK_FERVOLUX_POS | MIC_DATA_MASK_FERVOLUX_SHUTTER)) ? 500
                  : (errors & MIC_DATA_MASK_BRISA)                                            ? 100
                                                                                              : 10);
        if (errors & MIC_DATA_MASK_ZLK_SWITCH) io_.RequestStatus(2);
        retry = Verify(copy, &errors, &warnings);
        RefreshPages(errors, warnings);
      }
      if (retry != 0 || errors == 0) break;
      // On other controller types the shutter is not sent again, and if it was the only difference
      // the data set ends without an error.
      if (io_.ControllerType() != 13) errors &= ~MIC_DATA_MASK_FERVOLUX_SHUTTER;
      ++pass;
      if (errors == 0) break;
      L.Printf(5, ": Retry (%d,Mask=%llX)", pass, U(errors));
      // scratch takes the read-back of the repeat, so the caller's result is filled once, at the
      // end.
      MIC_DATA again = copy, scratch = copy;
      again.uiDataUsageMask = errors;
      SubExe(&again, &scratch, nullptr, 0, 0);
      io_.RequestStatus(1);
      retry = Verify(copy, &errors, &warnings);
    }
    const int outcome = errors != 0 ? kDeviceMissing : 0;
    // With verify on, the comparison settles the code: a wrong nosepiece first, then a refusal
    // from the Z part, then remaining errors.
    if (warnings & MIC_DATA_MASK_NOSEPIECE) code = kDeviceMissing;
    else if (zResult != 0) code = zResult;
    else code = outcome;
    scope.Print(": set code[%d]", code);
  } else {
    scope.Print(": DataSet Verify Skipped.");
    // Without a comparison, the send and wait code stands, and a Z refusal shows only if that code
    // is 0.
    if (code == 0 && zResult != 0) code = zResult;
  }
  fillResult();
  return code;
}

}  // namespace ka7::driver
