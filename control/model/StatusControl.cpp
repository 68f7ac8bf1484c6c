/*
 * Answers which units the active body reports as present and whether each counts as motorized,
 * intelligent or manual. The answers are decoded anew on each call from the bytes of status page
 * 1, and for a motorized nosepiece from page 3 as well; nothing is cached. Every question depends
 * on a valid body code and otherwise returns its own fallback value. Units that sit in an upper or
 * lower layer share one set of helpers, which serve the fluorescence turrets and the MOSA branches
 * alike.
 */
#include "StatusControl.h"

#include <QString>

#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "Ka7StatusPages.h"
#include "ModelLog.h"
#include "StatusBytes.h"
#include "StatusPartCodes.h"

namespace page1 = ka7::status::page1;
namespace page3 = ka7::status::page3;
using ka7::status::kBodyCode;

namespace {

using status_bytes::Bit;
using status_bytes::P1;
using status_bytes::P3;

// The rest of page 1 is interpreted only when the body code equals one of the two known values
// exactly.
bool StatusValid() {
  const uint8_t type = P1(kBodyCode);
  return type == ka7::status::kBodyCodeE || type == ka7::status::kBodyCodeA;
}

void Log(const QString& text) { ModelLog(QStringLiteral("[[GCBS]] ") + text, 1); }

// Lets a return statement log and answer in one step. Any mode other than emmsMotorized is logged
// as intelligent, so emmsManual must not be passed in; the manual answers return without it.
int Decided(int mode, const char* item) {
  Log(QString::fromLatin1(item) + (mode == emmsMotorized ? QStringLiteral("  emmsMotorized")
                                                          : QStringLiteral("  emmsIntelligent")));
  return mode;
}

// Only bit 0 decides, and a clear bit reads as intelligent. The caller must already know that the
// unit is present, since an absent one would read as intelligent too.
int Motor(int byteIndex) { return Bit(P1(byteIndex), 0) ? emmsMotorized : emmsIntelligent; }

// A pair of layered units: each reports its layer by bits (bit 0 upper, bit 1
// lower) and its kind by bit 0 of the next byte.
struct LayerUnit {
  int layerByte;
  int kindByte;
};

int CountLayered(const char* name, std::initializer_list<LayerUnit> units, int* upper, int* lower) {
  // On this path the outputs are left untouched, so a caller that reads them after a count of 0
  // must have preset them.
  if (!StatusValid()) {
    Log(QString::fromLatin1(name) + QStringLiteral("  error (Status error)"));
    return 0;
  }
  // The layers are reported only when both pointers are given. A layer without a unit then stays
  // at -1, which keeps it apart from the real modes.
  const bool outputs = upper && lower;
  if (outputs) *upper = *lower = -1;
  int count = 0;
  for (const LayerUnit& u : units) {
    const uint8_t layer = P1(u.layerByte);
    if (!(layer & 0x03)) continue;
    ++count;
    // Bit 0 is asked first, so a unit that reports both layers is counted once and stored as
    // upper. Layer bytes 1 and 2 with kind bytes 1 and 0 give a count of 2, upper motorized and
    // lower intelligent. If two units report the same layer, the later one in the list overwrites
    // the earlier.
    if (outputs) (Bit(layer, 0) ? *upper : *lower) = Motor(u.kindByte);
  }
  QString line = QString::fromLatin1(name) + QStringLiteral(" num=") + QString::number(count);
  if (outputs) line += QStringLiteral(" Upper=%1 Lower=%2").arg(*upper).arg(*lower);
  Log(line);
  return count;
}

const LayerUnit kTurret1Layer{page1::Turret1, page1::Turret1_Motorized};
const LayerUnit kTurret2Layer{page1::Turret2, page1::Turret2_Motorized};
const LayerUnit kBranch1{page1::MOSA_MainBranch1, page1::MOSA_MainBranch1_Motorized};
const LayerUnit kBranch2{page1::MOSA_MainBranch2, page1::MOSA_MainBranch2_Motorized};

// Both units present, one intelligent and one motorized.
bool Mixed(const char* name, LayerUnit a, LayerUnit b) {
  if (!StatusValid()) {
    Log(QString::fromLatin1(name) + QStringLiteral("  error (Status error)"));
    return false;
  }
  // The layer tests come first because the kind bit of an absent unit would read as intelligent
  // and could fake a mixed pair.
  return (P1(a.layerByte) & 0x03) && (P1(b.layerByte) & 0x03) && Bit(P1(a.kindByte), 0) != Bit(P1(b.kindByte), 0);
}

// Exactly one unit, of the given kind; the count call logs (or logs its error).
bool Single(int count, LayerUnit a, LayerUnit b, bool motorized) {
  // The count must come from the same two units. An invalid status yields a count of 0 and so ends
  // here, before any byte is read.
  if (count != 1) return false;
  // Exactly one unit is present, so if a reports no layer it must be b.
  const LayerUnit& unit = (P1(a.layerByte) & 0x03) ? a : b;
  return Bit(P1(unit.kindByte), 0) == motorized;
}

// Branch 2 stands for the sub branch: the layer and kind of its host, each
// compared as a whole byte value.
int SubBranchMode(int layerValue, const char* item) {
  // Only the values 1 and 2 name a host; anything else, 3 included, leaves both indexes at -1 and
  // gives manual. GetMosaSubBranchControlByStatus tests bits instead and would take 3 as branch 1.
  const uint8_t host = P1(page1::MOSA_SubBranch1);
  int layerByte = -1;
  int kindByte = -1;
  if (host == 1) {
    layerByte = page1::MOSA_MainBranch1;
    kindByte = page1::MOSA_MainBranch1_Motorized;
  } else if (host == 2) {
    layerByte = page1::MOSA_MainBranch2;
    kindByte = page1::MOSA_MainBranch2_Motorized;
  }
  // layerValue is 1 for upper and 2 for lower. A host that reports both layers, value 3, matches
  // neither and gives manual.
  if (layerByte < 0 || P1(layerByte) != layerValue) return emmsManual;
  return Decided(P1(kindByte) == 1 ? emmsMotorized : emmsIntelligent, item);
}

}  // namespace

// Items with no case, and items whose unit is absent, both end as emmsManual without a log line,
// so the caller cannot tell the two apart.
int GetControlByStatus(int item) {
  if (!StatusValid()) {
    Log(QStringLiteral("GetControlByStatus  emmsManual (Status error)"));
    return emmsManual;
  }
  switch (item) {
    case 0:
      if (Bit(P1(page1::Dia_LED), 0) || Bit(P1(page1::Dia_Halogen), 0))
        return Decided(emmsMotorized, "emeiPillar_DIA_Lamp");
      break;
    case 1:
      if (Bit(P1(page1::DicPolarizer), 0)) return Decided(emmsIntelligent, "emeiPillar_Polarizer");
      break;
    case 2:
      // Bit 1 is tested before bit 0, so a value of 3 counts as intelligent. The nosepiece below
      // follows the same order.
      if (Bit(P1(page1::Condenser), 1)) return Decided(emmsIntelligent, "emeiPillar_Condenser");
      if (Bit(P1(page1::Condenser), 0)) return Decided(emmsMotorized, "emeiPillar_Condenser");
      break;
    case 10:
      if (Bit(P1(page1::XStage), 0) || Bit(P1(page1::YStage), 0)) return Decided(emmsMotorized, "emeiCore_Stage");
      break;
    case 11:
      if (Bit(P1(page1::Nosepiece), 1)) return Decided(emmsIntelligent, "emeiCore_Nosepiece");
      if (Bit(P1(page1::Nosepiece), 0)) return Decided(emmsMotorized, "emeiCore_Nosepiece");
      break;
    case 12:
    case 13: {
      const int layerBit = item == 12 ? 0 : 1;
      const char* name = item == 12 ? "emeiCore_FL_Turret_Upper" : "emeiCore_FL_Turret_Lower";
      // Turret 1 has precedence: turret 2 is asked only when turret 1 does not report the wanted
      // layer.
      if (Bit(P1(page1::Turret1), layerBit)) return Decided(Motor(page1::Turret1_Motorized), name);
      if (Bit(P1(page1::Turret2), layerBit)) return Decided(Motor(page1::Turret2_Motorized), name);
      break;
    }
    case 14:
      if (Bit(P1(page1::Analyzer_Slot), 0)) return Decided(emmsIntelligent, "emeiCore_Analyzer");
      break;
    case 21:
      // These are whole values and not bits. A value of 3 means intelligent here, while a test of
      // bit 0 would take it for motorized.
      if (P1(page1::Eyepiece_TubeBase) == 1) return Decided(emmsMotorized, "emeiEyepiece_Tube_Base");
      if (P1(page1::Eyepiece_TubeBase) == 2 || P1(page1::Eyepiece_TubeBase) == 3)
        return Decided(emmsIntelligent, "emeiEyepiece_Tube_Base");
      break;
    case 30:
    case 31:
      // Both items get the same answer, and one wheel is enough for it; GetBAMountCountByStatus
      // tells how many there are.
      if (Bit(P1(page1::FilterwheelBarrier1), 0) || Bit(P1(page1::FilterwheelBarrier2), 0))
        return Decided(emmsMotorized, "emeiBA_Left/Right");
      break;
    case 40:
    case 50: {
      const int layerBit = item == 40 ? 0 : 1;
      const char* name = item == 40 ? "emeiUpper_Branch1" : "emeiLower_Branch1";
      if (Bit(P1(page1::MOSA_MainBranch1), layerBit)) return Decided(Motor(page1::MOSA_MainBranch1_Motorized), name);
      if (Bit(P1(page1::MOSA_MainBranch2), layerBit)) return Decided(Motor(page1::MOSA_MainBranch2_Motorized), name);
      break;
    }
    case 41: return SubBranchMode(1, "emeiUpper_Branch2");
    case 51: return SubBranchMode(2, "emeiLower_Branch2");
    default: break;
  }
  return emmsManual;
}

int GetFLControlByStatus(int* upper, int* lower) {
  return CountLayered("GetFLControlByStatus", {kTurret1Layer, kTurret2Layer}, upper, lower);
}

int GetMosaControlByStatus(int* upper, int* lower) {
  return CountLayered("GetMosaControlByStatus", {kBranch1, kBranch2}, upper, lower);
}

int GetMosaSubBranchControlByStatus(int* upper, int* lower) {
  const char* name = "GetMosaSubBranchControlByStatus";
  // An empty unit list is passed on purpose: CountLayered then logs the status error under this
  // name and returns 0. With a valid status and no host, the same call at the end sets given
  // outputs to -1.
  if (!StatusValid()) return CountLayered(name, {}, upper, lower);
  const uint8_t host = P1(page1::MOSA_SubBranch1);
  if (Bit(host, 0)) return CountLayered(name, {kBranch1}, upper, lower);
  if (Bit(host, 1)) return CountLayered(name, {kBranch2}, upper, lower);
  return CountLayered(name, {}, upper, lower);
}

int GetBAMountCountByStatus() {
  if (!StatusValid()) {
    Log(QStringLiteral("GetBAMountCountByStatus  error (Status error)"));
    return 0;
  }
  const int count = int(Bit(P1(page1::FilterwheelBarrier1), 0)) + int(Bit(P1(page1::FilterwheelBarrier2), 0));
  Log(QStringLiteral("GetBAMountCountByStatus num = ") + QString::number(count));
  return count;
}

int GetTirfControlByStatus() {
  if (!StatusValid()) {
    Log(QStringLiteral("GetTirfControlByStatus  error (Status error)"));
    // An invalid status gives the same 2 as a valid one in which none of the three bytes equals 1.
    return 2;
  }
  return (P1(page1::TIRF1) == 1 || P1(page1::TIRF2) == 1 || P1(page1::TIRF3) == 1) ? 1 : 2;
}

bool IsFLInteliMotorControlByStatus() { return Mixed("IsFLInteliMotorControlByStatus", kTurret1Layer, kTurret2Layer); }
// The count is taken first, so each of these calls also writes the log line of the counting
// function.
bool IsFLIntelliOnlyByStatus() { return Single(GetFLControlByStatus(), kTurret1Layer, kTurret2Layer, false); }
bool IsFLMotorOnlyByStatus() { return Single(GetFLControlByStatus(), kTurret1Layer, kTurret2Layer, true); }
bool IsMosaIntelliMotorByStatus() { return Mixed("IsMosaIntelliMotorByStatus", kBranch1, kBranch2); }
bool IsMosaIntelliOnlyByStatus() { return Single(GetMosaControlByStatus(), kBranch1, kBranch2, false); }
bool IsMosaMotorOnlyByStatus() { return Single(GetMosaControlByStatus(), kBranch1, kBranch2, true); }

bool IsNosepieceControlByStatus(const QString& partCode) {
  if (!StatusValid()) {
    Log(QStringLiteral("IsNosepieceControlByStatus  error (Status error)"));
    return false;
  }
  const uint8_t kind = P1(page1::Nosepiece);
  const QString* expected = nullptr;
  // The intelligent bit wins over the motorized one. A motorized nosepiece is identified by two
  // neighbouring bytes of page 3, and only if the body code there shares a bit with kBodyCodeE.
  if (Bit(kind, 1)) {
    expected = &StatusPartCode(StatusRole::IntelligentDICNosepiece);
  } else if (Bit(kind, 0) && (P3(kBodyCode) & ka7::status::kBodyCodeE)) {
    const StatusRole role = MotorizedNosepieceRole(P3(page3::Nosepiece), P3(page3::Nosepiece + 1));
    if (role != StatusRole::Count) expected = &StatusPartCode(role);
  }
  // With no nosepiece, or one whose role is not known, expected stays null and every part code is
  // answered with false.
  return expected && partCode == *expected;
}

bool IsTubeBaseControlByStatus(const QString& partCode) {
  if (!StatusValid()) {
    Log(QStringLiteral("IsTubeBaseControlByStatus  error (Status error)"));
    return false;
  }
  // Only the low two bits count here, whereas GetControlByStatus compares the whole byte. A value
  // of 5 is read as 1 here but gives manual there.
  switch (P1(page1::Eyepiece_TubeBase) & 0x03) {
    case 1: return partCode == StatusPartCode(StatusRole::MotorizedExPhTubeBase);
    case 2: return partCode == StatusPartCode(StatusRole::PortTubeBase);
    case 3: return partCode == StatusPartCode(StatusRole::AssistTubeBase);
    default: return false;
  }
}
