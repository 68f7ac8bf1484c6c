// Kept apart from the other position predicates: these two also ask how the
// turret is controlled.
#include "AccessoryMask.h"
#include "ControlByAccessory.h"
#include "PositionNames.h"
#include "PositionPredicates.h"

namespace {
bool HasOpenTurretPosition(PosUnit unit, uint64_t accessory) {
  if (!NamesValid(unit) || GetControlByAccessory(accessory) == -1) return true;
  const int hi = qMin(RangeMax(unit), 8);
  for (int p = qMax(RangeMin(unit), 1); p <= hi; ++p)
    if (IsOpenPositionName(NameAt(unit, p))) return true;
  return false;
}
}  // namespace

bool HasOpenTurret1Position() { return HasOpenTurretPosition(PosUnit::Turret1, ACC_TURRET1); }
bool HasOpenTurret2Position() { return HasOpenTurretPosition(PosUnit::Turret2, ACC_TURRET2); }
