/*
 * Works out what the two-layer epi-illumination stack puts into the light path. Branch positions
 * from g_sData, the layer placement in g_sMetaData and the stand type give a module number, which
 * MosaModuleItem turns into an equipment item and the name functions into a text. The illuminator
 * list joins the recorded units with the filters in the turret of each layer. The numbering in
 * BranchState and in MosaModuleItem has to be changed together, since both depend on layer and
 * stand in the same way.
 */
#include "BranchUnits.h"

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "EquipmentRules.h"
#include "NamePredicates.h"
#include "PartCodes.h"
#include "PositionNames.h"
#include "QmcData.h"

namespace {
constexpr int kSubBranchControl = 9;
constexpr int kUpperTurretNumber = 12;
constexpr int kMainBranch1Layer = 13;
constexpr int kSubBranchHost = 14;

// The entry holds the layer of branch 1, and the same number also names the branch on top: 1 puts
// branch 1 there, 2 puts branch 1 below and so branch 2 on top. With any other value both branches
// count as lower.
bool InUpperLayer(int branch, const QmcMetaData& meta) { return meta.iControlMode[kMainBranch1Layer] == branch; }

// Gives the module number 1 to 3, or 0 if the branch is not in the mask or a position is unknown.
// Position 2 leads to the layer's first slot and position 1 towards the sub branch, if this branch
// carries it. On an upright stand, the upper branch at position 2 gives module 1, item 42; on an
// inverted stand it gives module 2, which is again item 42.
int BranchState(int b) {
  const uint64_t bit = b == 1 ? ACC_MOSA_MAIN_BRANCH1 : ACC_MOSA_MAIN_BRANCH2;
  if (!(ActiveAccessoryMask() & bit)) return 0;
  const int p = b == 1 ? g_sData.iMosaMainBranch1 : g_sData.iMosaMainBranch2;
  const int s = g_sData.iMosaSubBranch;
  const bool inverted = IsInvertedStand(g_sDedicated);
  const bool upper = InUpperLayer(b, g_sMetaData);
  if (p == 1) {
    if (g_sMetaData.iControlMode[kSubBranchHost] != b) return 3;
    if (s == 1) return 3;
    if (s == 2) return inverted ? (upper ? 1 : 2) : (upper ? 2 : 1);
    return 0;
  }
  if (p == 2) return inverted ? (upper ? 2 : 1) : (upper ? 1 : 2);
  return 0;
}

// An inverted stand can use only the branch in the upper layer, other stands only the one in the
// lower layer.
bool BranchUsable(int b) {
  const uint64_t bit = b == 1 ? ACC_MOSA_MAIN_BRANCH1 : ACC_MOSA_MAIN_BRANCH2;
  if (!(ActiveAccessoryMask() & bit)) return false;
  const bool upper = InUpperLayer(b, g_sMetaData);
  return IsInvertedStand(g_sDedicated) ? upper : !upper;
}

struct ModuleName {
  PartRole role;
  const char* name;
};
const ModuleName kModuleNames[] = {
    {PartRole::EpiFLModule, "EPI-FL"},        {PartRole::EpiFLLargeFieldModule, "EPI-FLL"},
    {PartRole::EpiFL2Module, "EPI-FL2"},      {PartRole::EpiFL3Module, "EPI-FL3"},
    {PartRole::EpiFLLargeField2Module, "EPI-FLL2"}, {PartRole::TirfModule, "TIRF"},
    {PartRole::TovrelTirfModule, "Tovrel"},   {PartRole::HalvekModule, "Halvek"},
    {PartRole::DmdModule, "DMD"},             {PartRole::FrapModule, "FRAP"},
};

QString TranslateModule(const QString& code, int item, const QmcDedicated& dedicated) {
  for (const ModuleName& m : kModuleNames)
    if (code == PartCodeOf(m.role)) return QLatin1String(m.name);
  if (code == PartCodeOf(PartRole::MotorizedTirfModule)) {
    // Numbered among the layer's module slots up to this one.
    const int first = item < 50 ? emeiUpper_Module1 : emeiLower_Module1;
    int n = 0;
    for (int i = first; i <= item; ++i)
      if (dedicated.sPartCodeTable[i].sPartCode == code) ++n;
    return QStringLiteral("Pelvar") + QString::number(n);
  }
  if (code == QLatin1String("Unmount")) return QStringLiteral("-----");
  return code;
}
}  // namespace

int GetMosaBranch1State() { return BranchState(1); }
int GetMosaBranch2State() { return BranchState(2); }
bool IsMosaBranch1Usable() { return BranchUsable(1); }
bool IsMosaBranch2Usable() { return BranchUsable(2); }

int MosaModuleItem(int b, int m, const QmcMetaData& meta, const QmcDedicated& dedicated) {
  const bool inverted = IsInvertedStand(dedicated);
  // True if there is no sub branch or this branch carries it. Otherwise module 3 takes the layer's
  // second slot, 43 or 53, in place of the third, 44 or 54.
  const bool near = meta.iControlMode[kSubBranchControl] == -1 || b == meta.iControlMode[kSubBranchHost];
  // The two layers number their first two module slots the other way round.
  const bool upper = InUpperLayer(b, meta);
  const int base = upper ? 42 : 52;
  // On an inverted stand, module 1 is item 43 in the upper layer but item 52 in the lower one; on
  // other stands it is 42 and 53.
  const bool firstIsSecond = upper ? inverted : !inverted;
  switch (m) {
    case 1: return base + (firstIsSecond ? 1 : 0);
    case 2: return base + (firstIsSecond ? 0 : 1);
    case 3: return base + (near ? 2 : 1);
    default: return -1;
  }
}

void GetEpiModuleName(QString& out, int b, int m, const QmcMetaData& meta, const QmcDedicated& dedicated) {
  const int item = MosaModuleItem(b, m, meta, dedicated);
  if (item < 0) {
    out = QStringLiteral("-----");
    return;
  }
  out = TranslateModule(dedicated.sPartCodeTable[item].sPartCode, item, dedicated);
}

void GetMosaModuleName(QString& out, int b, int m, bool translate) {
  const int item = MosaModuleItem(b, m, g_sMetaData, g_sDedicated);
  if (item < 0) {
    out = QStringLiteral("-----");
    return;
  }
  const QString& code = g_sDedicated.sPartCodeTable[item].sPartCode;
  out = translate ? TranslateModule(code, item, g_sDedicated) : code;
}

namespace {
// Turret 1 or 2 that serves slot k (0..2 upper layer, 3..5 lower).
int TurretOfSlot(int k) {
  // If the entry is neither 1 nor 2, both layers are taken to be served by turret 2.
  const bool upperTurret1 = g_sMetaData.iControlMode[kUpperTurretNumber] == 1;
  if (k <= 2) return upperTurret1 ? 1 : 2;
  return g_sMetaData.iControlMode[kUpperTurretNumber] == 2 ? 1 : 2;
}

bool TurretHoldsAnyFilter(int turret) {
  const PosUnit unit = turret == 1 ? PosUnit::Turret1 : PosUnit::Turret2;
  if (!NamesValid(unit)) return false;
  // Only positions 1 to 8 are searched, even if the unit's range is wider.
  const int hi = qMin(RangeMax(unit), 8);
  for (int p = qMax(RangeMin(unit), 1); p <= hi; ++p)
    if (HoldsFilter(NameAt(unit, p))) return true;
  return false;
}
}  // namespace

int GetIlluminatorList(int group, IlluminatorEntry entries[6], bool checkPartCodes, bool resolve) {
  int result = 0;
  const int g = (group == 1) ? 1 : 0;
  static const int kItems[6] = {46, 47, 48, 56, 57, 58};
  for (int k = 0; k < 6; ++k) {
    // The name is filled in for all six entries, mounted or not, so callers have to look at the
    // flag.
    entries[k].name = g_sDedicated.sUnit[g][k].sName;
    entries[k].mounted = false;
    if (checkPartCodes && IsBlankOrUnmount(g_sDedicated.sPartCodeTable[kItems[k]].sPartCode)) continue;
    if (!TurretHoldsAnyFilter(TurretOfSlot(k))) continue;
    if (g_sDedicated.sUnit[g][k].bMounted != 0) {
      entries[k].mounted = true;
      // The upper entries come first, so the result builds up in order: an upper unit gives 1, a
      // lower one after it 3, while lower units alone stay at 2.
      if (k <= 2) result = 1;
      else result = (result == 1 || result == 3) ? 3 : 2;  // a second lower entry keeps 3
    }
  }
  // With units in both layers, the turret states may settle on one. States 1 above and 3 below
  // keep the upper entries and clear the lower, and the reverse pair keeps the lower; other pairs
  // leave both.
  if (resolve && result == 3) {
    const int u = GetUpperTurretFilterState();
    const int l = GetLowerTurretFilterState();
    if (u == 1 && l == 3) {
      for (int k = 3; k < 6; ++k) entries[k].mounted = false;
      return 1;
    }
    if (u == 3 && l == 1) {
      for (int k = 0; k < 3; ++k) entries[k].mounted = false;
      return 2;
    }
    return 3;
  }
  return result;
}

int GetLowerTurretFilterState() {
  const QString& code = g_sDedicated.sPartCodeTable[emeiCore_FL_Turret_Lower].sPartCode;
  // A barrier wheel in this item is not a filter turret, so it gives 0 like an empty item.
  if (IsBlankOrUnmount(code) || IsPartCodeStageUpWheel(code)) return 0;
  const int turret = g_sMetaData.iControlMode[kUpperTurretNumber] == 2 ? 1 : 2;
  return TurretFilterState(turret);
}

// The cast turns a negative index into a very large number, so one comparison rejects both ends.
bool IsUnitGroupIndex(int index) { return unsigned(index) < 6u; }
