#include "StatusControl.h"

#include <QString>

#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "ModelLog.h"
#include "StatusBytes.h"
#include "StatusPartCodes.h"

namespace {

using status_bytes::Bit;
using status_bytes::P1;
using status_bytes::P3;

bool StatusValid() {
  const uint8_t type = P1(0);
  return type == 0x40 || type == 0x41;
}

void Log(const QString& text) { ModelLog(QStringLiteral("[[GCBS]] ") + text, 1); }

int Decided(int mode, const char* item) {
  Log(QString::fromLatin1(item) + (mode == emmsMotorized ? QStringLiteral("  emmsMotorized")
                                                          : QStringLiteral("  emmsIntelligent")));
  return mode;
}

int Motor(int byteIndex) { return Bit(P1(byteIndex), 0) ? emmsMotorized : emmsIntelligent; }

// A pair of layered units: each reports its layer by bits (bit 0 upper, bit 1
// lower) and its kind by bit 0 of the next byte.
struct LayerUnit {
  int layerByte;
  int kindByte;
};

int CountLayered(const char* name, std::initializer_list<LayerUnit> units, int* upper, int* lower) {
  if (!StatusValid()) {
    Log(QString::fromLatin1(name) + QStringLiteral("  error (Status error)"));
    return 0;
  }
  const bool outputs = upper && lower;
  if (outputs) *upper = *lower = -1;
  int count = 0;
  for (const LayerUnit& u : units) {
    const uint8_t layer = P1(u.layerByte);
    if (!(layer & 0x03)) continue;
    ++count;
    if (outputs) (Bit(layer, 0) ? *upper : *lower) = Motor(u.kindByte);
  }
  QString line = QString::fromLatin1(name) + QStringLiteral(" num=") + QString::number(count);
  if (outputs) line += QStringLiteral(" Upper=%1 Lower=%2").arg(*upper).arg(*lower);
  Log(line);
  return count;
}

const LayerUnit kTurret1Layer{7, 8};
const LayerUnit kTurret2Layer{10, 11};
const LayerUnit kBranch1{26, 27};
const LayerUnit kBranch2{28, 29};

// Both units present, one intelligent and one motorized.
bool Mixed(const char* name, LayerUnit a, LayerUnit b) {
  if (!StatusValid()) {
    Log(QString::fromLatin1(name) + QStringLiteral("  error (Status error)"));
    return false;
  }
  return (P1(a.layerByte) & 0x03) && (P1(b.layerByte) & 0x03) && Bit(P1(a.kindByte), 0) != Bit(P1(b.kindByte), 0);
}

// Exactly one unit, of the given kind; the count call logs (or logs its error).
bool Single(int count, LayerUnit a, LayerUnit b, bool motorized) {
  if (count != 1) return false;
  const LayerUnit& unit = (P1(a.layerByte) & 0x03) ? a : b;
  return Bit(P1(unit.kindByte), 0) == motorized;
}

// Branch 2 stands for the sub branch: the layer and kind of its host, each
// compared as a whole byte value.
int SubBranchMode(int layerValue, const char* item) {
  const uint8_t host = P1(30);
  int layerByte = -1;
  int kindByte = -1;
  if (host == 1) {
    layerByte = 26;
    kindByte = 27;
  } else if (host == 2) {
    layerByte = 28;
    kindByte = 29;
  }
  if (layerByte < 0 || P1(layerByte) != layerValue) return emmsManual;
  return Decided(P1(kindByte) == 1 ? emmsMotorized : emmsIntelligent, item);
}

}  // namespace

int GetControlByStatus(int item) {
  if (!StatusValid()) {
    Log(QStringLiteral("GetControlByStatus  emmsManual (Status error)"));
    return emmsManual;
  }
  switch (item) {
    case 0:
      if (Bit(P1(21), 0) || Bit(P1(22), 0)) return Decided(emmsMotorized, "emeiPillar_DIA_Lamp");
      break;
    case 1:
      if (Bit(P1(6), 0)) return Decided(emmsIntelligent, "emeiPillar_Polarizer");
      break;
    case 2:
      if (Bit(P1(5), 1)) return Decided(emmsIntelligent, "emeiPillar_Condenser");
      if (Bit(P1(5), 0)) return Decided(emmsMotorized, "emeiPillar_Condenser");
      break;
    case 10:
      if (Bit(P1(17), 0) || Bit(P1(18), 0)) return Decided(emmsMotorized, "emeiCore_Stage");
      break;
    case 11:
      if (Bit(P1(4), 1)) return Decided(emmsIntelligent, "emeiCore_Nosepiece");
      if (Bit(P1(4), 0)) return Decided(emmsMotorized, "emeiCore_Nosepiece");
      break;
    case 12:
    case 13: {
      const int layerBit = item == 12 ? 0 : 1;
      const char* name = item == 12 ? "emeiCore_FL_Turret_Upper" : "emeiCore_FL_Turret_Lower";
      if (Bit(P1(7), layerBit)) return Decided(Motor(8), name);
      if (Bit(P1(10), layerBit)) return Decided(Motor(11), name);
      break;
    }
    case 14:
      if (Bit(P1(32), 0)) return Decided(emmsIntelligent, "emeiCore_Analyzer");
      break;
    case 21:
      if (P1(23) == 1) return Decided(emmsMotorized, "emeiEyepiece_Tube_Base");
      if (P1(23) == 2 || P1(23) == 3) return Decided(emmsIntelligent, "emeiEyepiece_Tube_Base");
      break;
    case 30:
    case 31:
      if (Bit(P1(13), 0) || Bit(P1(14), 0)) return Decided(emmsMotorized, "emeiBA_Left/Right");
      break;
    case 40:
    case 50: {
      const int layerBit = item == 40 ? 0 : 1;
      const char* name = item == 40 ? "emeiUpper_Branch1" : "emeiLower_Branch1";
      if (Bit(P1(26), layerBit)) return Decided(Motor(27), name);
      if (Bit(P1(28), layerBit)) return Decided(Motor(29), name);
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
  if (!StatusValid()) return CountLayered(name, {}, upper, lower);
  const uint8_t host = P1(30);
  if (Bit(host, 0)) return CountLayered(name, {kBranch1}, upper, lower);
  if (Bit(host, 1)) return CountLayered(name, {kBranch2}, upper, lower);
  return CountLayered(name, {}, upper, lower);
}

int GetBAMountCountByStatus() {
  if (!StatusValid()) {
    Log(QStringLiteral("GetBAMountCountByStatus  error (Status error)"));
    return 0;
  }
  const int count = int(Bit(P1(13), 0)) + int(Bit(P1(14), 0));
  Log(QStringLiteral("GetBAMountCountByStatus num = ") + QString::number(count));
  return count;
}

int GetTirfControlByStatus() {
  if (!StatusValid()) {
    Log(QStringLiteral("GetTirfControlByStatus  error (Status error)"));
    return 2;
  }
  return (P1(40) == 1 || P1(41) == 1 || P1(42) == 1) ? 1 : 2;
}

bool IsFLInteliMotorControlByStatus() { return Mixed("IsFLInteliMotorControlByStatus", kTurret1Layer, kTurret2Layer); }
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
  const uint8_t kind = P1(4);
  const QString* expected = nullptr;
  if (Bit(kind, 1)) {
    expected = &StatusPartCode(StatusRole::IntelligentDICNosepiece);
  } else if (Bit(kind, 0) && (P3(0) & 0x40)) {
    const uint8_t a = P3(5);
    const uint8_t b = P3(6);
    if (a == 0x10 && b == 0x01) expected = &StatusPartCode(StatusRole::MotorizedDICNosepiece);
    else if (a == 0x10 && b == 0x11) expected = &StatusPartCode(StatusRole::ZlkNosepiece);
    else if (a == 0x10 && b == 0x31) expected = &StatusPartCode(StatusRole::ZlkNosepieceMP);
    else if (a == 0x11 && b == 0x11) expected = &StatusPartCode(StatusRole::ZlkNosepieceAutoCollar);
  }
  return expected && partCode == *expected;
}

bool IsTubeBaseControlByStatus(const QString& partCode) {
  if (!StatusValid()) {
    Log(QStringLiteral("IsTubeBaseControlByStatus  error (Status error)"));
    return false;
  }
  switch (P1(23) & 0x03) {
    case 1: return partCode == StatusPartCode(StatusRole::MotorizedExPhTubeBase);
    case 2: return partCode == StatusPartCode(StatusRole::PortTubeBase);
    case 3: return partCode == StatusPartCode(StatusRole::AssistTubeBase);
    default: return false;
  }
}
