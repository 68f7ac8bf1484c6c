// Whether the unit a frame names in its H_ID (kind = H_ID mod 1000, variant =
// H_ID / 1000) is mounted, in the variant the frame was written for.
#include "AccessoryMask.h"
#include "AccessoryTable.h"
#include "CAutoMode.h"
#include "GuideEquipment.h"
#include "ObjectiveQueries.h"

namespace {

enum class Result { Applies, Absent };

bool Answer(Result r, int mode) { return (r == Result::Applies) == (mode == 0); }
Result If(bool applies) { return applies ? Result::Applies : Result::Absent; }

// Variant 105 is written for intelligent or manual units, 106 for motorized ones.
Result ControlVariant(int variant, int c) {
  if (variant == 105) return If(c == emmsIntelligent || c == emmsManual);
  if (variant == 106) return If(c == emmsMotorized);
  return Result::Applies;
}

// Variant 101 is written for the Ka7-E body, 104 for the Ka7-A and Ka7-U.
Result BodyVariant(int variant, int body) {
  if (variant == 101) return If(body == 0);
  if (variant == 104) return If(body == 1 || body == 2);
  return Result::Applies;
}

}  // namespace

bool CAutoMode::CheckAccessoryByHid(const WizardFrame& frame, int mode) {
  const GuideEquipment& e = Equipment();
  const int u = frame.H_ID % 1000;
  const int v = frame.H_ID / 1000;
  const int body = e.BodyModel();
  const int a = AttachmentChoice;
  auto mounted = [&](uint64_t bit) { return e.ControlMode(bit) != -1; };
  // Tiers of this classification: the upper-tier unit is turret 2's only when
  // the tier field says 2.
  const int upper = Snapshot.MetaData.iControlMode[kCtlTurretPlacement] == 2 ? 2 : 1;
  const int lower = upper == 1 ? 2 : 1;
  auto shutterBit = [](int t) { return t == 1 ? ACC_TURRET_SHUTTER1 : ACC_TURRET_SHUTTER2; };
  auto turretBit = [](int t) { return t == 1 ? ACC_TURRET1 : ACC_TURRET2; };
  auto shutters = [&](int turret) {
    if (!mounted(ACC_TURRET_SHUTTER1) || !mounted(ACC_TURRET_SHUTTER2)) return Result::Absent;
    return ControlVariant(v, e.ControlMode(shutterBit(turret)));
  };
  auto exactlyOne = [&](uint64_t b1, uint64_t b2, Result& r) {
    const bool m1 = mounted(b1), m2 = mounted(b2);
    if (m1 == m2) {
      r = Result::Absent;
      return;
    }
    r = ControlVariant(v, e.ControlMode(m1 ? b1 : b2));
  };
  const int branches = (mounted(ACC_MOSA_MAIN_BRANCH1) ? 1 : 0) + (mounted(ACC_MOSA_MAIN_BRANCH2) ? 1 : 0);
  const QmcObjective* objective = ChosenObjective();

  Result r = Result::Applies;
  switch (u) {
    case 4: r = If(mounted(ACC_DIC_POLARIZER)); break;
    case 6: r = shutters(upper); break;
    case 7: r = shutters(lower); break;
    case 8:
    case 9:
      if (!mounted(ACC_TURRET1) || !mounted(ACC_TURRET2))
        r = Result::Absent;
      else
        r = ControlVariant(v, e.ControlMode(turretBit(u == 8 ? upper : lower)));
      break;
    case 19: exactlyOne(ACC_TURRET_SHUTTER1, ACC_TURRET_SHUTTER2, r); break;
    case 20: exactlyOne(ACC_TURRET1, ACC_TURRET2, r); break;
    case 101: case 200: case 202: case 204: case 206: r = If(body == 0); break;
    case 102: r = If(body == 1); break;
    case 103: r = If(body == 2); break;
    case 104: case 201: case 203: case 205: case 207: r = If(body == 1 || body == 2); break;
    case 110: r = If(mounted(ACC_JOY)); break;
    case 111: r = mounted(ACC_JOY) ? Result::Absent : BodyVariant(v, body); break;
    case 123: case 125:
    case 124: case 126: {
      const bool upperShutter = u == 123 || u == 125;
      if (mode == 1 && a >= 0 && a <= 5) {
        // These shutters belong to one tier's attachments; with the other's chosen the frame is skipped.
        const bool otherTier = (u == 123 || u == 124) ? a >= 3 : a <= 2;
        if (otherTier) return true;
      }
      r = shutters(upperShutter ? upper : lower);
      break;
    }
    case 127: r = If(e.TubeBaseKind() == 1); break;
    case 128: r = If(e.TubeBaseKind() == 2 && body == 0); break;
    case 134: r = objective ? If(IsOilObjective(*objective)) : Result::Applies; break;
    case 135: r = objective ? If(IsWaterObjective(*objective)) : Result::Applies; break;
    case 141: r = objective ? If(IsSiliconeObjective(*objective)) : Result::Applies; break;
    case 136:
      r = mounted(ACC_NOSEPIECE) ? ControlVariant(v, e.ControlMode(ACC_NOSEPIECE)) : Result::Absent;
      break;
    case 138: r = If(e.TubeBaseKind() == 2 && body != 0); break;
    case 139: r = If(e.TubeBaseKind() == 3); break;
    case 169: r = If(branches == 1); break;
    case 170: r = If(branches == 2); break;
    case 171: r = If(e.BarrierType(1) == 3 || e.BarrierType(2) == 3); break;
    case 172: {
      const int t1 = e.BarrierType(1), t2 = e.BarrierType(2);
      r = If(t1 == 1 || t1 == 2 || t2 == 1 || t2 == 2);
      break;
    }
    case 175: r = mounted(ACC_OPTZOOM) ? BodyVariant(v, body) : Result::Absent; break;
    case 180: case 182:
      if (a != -1) r = (a != 0 && a != 3) ? Result::Absent : If(branches == (u == 180 ? 1 : 2));
      break;
    case 181: case 183:
      if (a != -1) r = (a == 0 || a == 3) ? Result::Absent : If(branches == (u == 181 ? 1 : 2));
      break;
    default:
      // Kinds that name equipment items of the dedicated record are taken as mounted.
      break;
  }
  return Answer(r, mode);
}
