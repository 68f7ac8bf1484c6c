/*
 * Keeps the accessory rows of the set-up dialog as plain numbers and carries them to and from the
 * simulator's store. Fill lays down the choices for a body, ShowStoreValues brings stored values
 * into the rows, OnChanged adjusts the rows that depend on a changed one, and ReadInto writes the
 * result back. Fill has to run first, because Select accepts only values found in the choices and
 * yields 0 while a row has none. The free functions work on the store alone: they bring values
 * into range, set defaults, write version texts and handle the settings copies of each body type.
 */
#include "SetupRows.h"

#include <cstdio>
#include <cstdlib>

#include "FileOps.h"

namespace ka7::simsetup {

using namespace sim::lv;
namespace img = sim::img;

// Entry 0 is a placeholder so that a row number is also its index. The last two numbers are the
// defaults for the E and the A body, in that order. Row 14 names only XStage here; its Encoder
// half is handled separately wherever the rows meet the store.
const RowSpec kRowSpecs[kRows + 1] = {
    {"", 0, 0, 0},
    {"Nosepiece", acc::Nosepiece, 4113, 4098},
    {"Condenser", acc::Condenser, 1, 2},
    {"Dic Polarizer", acc::DicPolarizer, 1, 1},
    {"FL1", acc::Turret1, 2, 2},
    {"FL1 Motorized", acc::Turret1_Motorized, 1, 0},
    {"FL1 Shutter", acc::Turret1_Shutter, 1, 1},
    {"FL2", acc::Turret2, 1, 1},
    {"FL2 Motorized", acc::Turret2_Motorized, 1, 0},
    {"FL2 Shutter", acc::Turret2_Shutter, 1, 1},
    // The Ka7-A body offers only "UnMounted" for rows 10, 11 and 13 to 17: its
    // defaults there are 0, so that "Default" shows what OK stores.
    {"BA1", acc::FilterwheelBarrier1, 1, 0},
    {"BA2", acc::FilterwheelBarrier2, 1, 0},
    {"LightPath", acc::LightPath, 1, 1},
    {"Z", acc::ZStage, 1, 0},
    {"X", acc::XStage, 1, 0},
    {"Y", acc::YStage, 1, 0},
    {"Shutter1", acc::Shutter1, 1, 0},
    {"Shutter2", acc::Shutter2, 2, 0},
    {"DIA Lamp", acc::Dia_LED, 1, 1},
    {"DIA Halogen", acc::Dia_Halogen, 0, 0},
    {"Eyepiece TubeBase", acc::Eyepiece_TubeBase, 1, 3},
    {"Correction Collar", acc::Correction_Collar, 0, 0},
    {"Correction CollarType", acc::Correction_CollarType, 1, 1},
    {"ZLK", acc::ZLK, 1, 0},
    {"Mosa MainBranch1", acc::MOSA_MainBranch1, 2, 2},
    {"Mosa MainBranch1 Motorized", acc::MOSA_MainBranch1_Motorized, 1, 0},
    {"Mosa MainBranch2", acc::MOSA_MainBranch2, 1, 1},
    {"Mosa MainBranch2 Motorized", acc::MOSA_MainBranch2_Motorized, 1, 0},
    {"Mosa SubBranch", acc::MOSA_SubBranch1, 1, 1},
    {"OPT Zoom", acc::OPT_Zoom, 1, 1},
    {"Analyzer Slot", acc::Analyzer_Slot, 1, 1},
    {"Epi LED", acc::Epi_LED, 0, 0},
    {"Fervolux", acc::Fervolux, 1, 0},
    {"Extension Box", acc::Extension_Box, 1, 0},
    {"Analyzer", acc::Analyzer, 1, 0},
    {"DSC1", acc::DSC1, 1, 0},
    {"DSC2", acc::DSC2, 1, 0},
    {"JOY", acc::JOY, 1, 0},
    {"Main", acc::Main, 1, 1},
    {"PWS unit", acc::PWSUnit, 0, 0},
    {"Bottom unit", acc::BottomUnit, 1, 0},
    {"ZLK Offset Handle", acc::ZLKOffsetHandle, 1, 2},
    {"TRIF1", acc::TIRF1, 0, 0},
    {"TRIF2", acc::TIRF2, 0, 0},
    {"TRIF3", acc::TIRF3, 0, 0},
    {"Brisa", acc::Brisa, 0, 0},
};

const char* const kMainVersions[18] = {"V1.00", "V1.10", "V1.20", "V1.21", "V1.22", "V1.30", "V1.40", "V1.50", "V1.51",
                                       "V1.52", "V1.53", "V1.60", "V1.70", "V1.80", "V1.90", "V2.00", "V2.10", "V2.20"};

namespace {

// In these shared lists the first entry is also the fallback, since Select takes it when a value
// is not offered.
const std::vector<Choice> kUM = {{"UnMounted", 0}, {"Mounted", 1}};
const std::vector<Choice> kPlace = {{"UnMounted", 0}, {"Upper mounted.", 1}, {"Lower mounted.", 2}};
const std::vector<Choice> kMotor = {{"Intelligent", 0}, {"Motorized", 1}};
const std::vector<Choice> kShutter = {{"UnMounted", 0}, {"EPI", 1}, {"DIA", 2}, {"AUX", 3}};
// A list with one choice forces the row to 0, whatever was stored.
const std::vector<Choice> kNone = {{"UnMounted", 0}};

// Gives 1 for anything but 1, so callers must rule out 0 (unmounted) before asking for the
// opposite place.
int Other(int place) { return place == 1 ? 2 : 1; }

}  // namespace

// Returns 0 for a text under two characters or without a number after the first one, which the
// row-18 rule then treats as an old version. "V2.10" gives 2.1.
double CSetupRows::VersionNumber(const std::string& v) {
  if (v.size() < 2) return 0;
  char* end = nullptr;
  const double x = std::strtod(v.c_str() + 1, &end);
  return end == v.c_str() + 1 ? 0 : x;
}

// Any type other than kBodyA is treated as the E body. The E choices are laid down first, the A
// body then replaces some of them, and the values are checked last against the finished lists.
void CSetupRows::Fill(int bodyType) {
  body_ = bodyType == kBodyA ? kBodyA : kBodyE;
  for (int n = 1; n <= kRows; ++n) choices_[static_cast<size_t>(n)] = kUM;
  auto set = [this](int n, std::vector<Choice> c) { choices_[static_cast<size_t>(n)] = std::move(c); };
  set(1, {{"UnMounted", 0}, {"Motorized 6 pos.", 4097}, {"Intelligent 6 pos.", 4098}, {"Motorized ZLK 6 pos.", 4113},
          {"Motorized MP_ZLK 6 pos.", 4145}, {"Motorized CORR_ZLK 6 pos.", 4369}});
  set(2, {{"UnMounted", 0}, {"Motorized", 1}, {"Intelligent", 2}});
  for (int n : {4, 7, 24, 26}) set(n, kPlace);
  for (int n : {5, 8, 25, 27}) set(n, kMotor);
  set(14, {{"UnMounted", 0}, {"Mounted", 1}, {"Mounted with encoder", 2}});
  set(16, kShutter);
  set(17, kShutter);
  set(18, {{"UnMounted", 0}, {"Mounted", 1}, {"LED Lamphouse", 2}});
  set(20, {{"UnMounted", 0}, {"Eyepiece TubeBase XPH", 1}, {"Eyepiece TubeBase Port", 2}, {"Eyepiece TubeBase Assist", 3}});
  set(22, {{"Apochromat 60x", 0}, {"TIRF 100x", 1}});
  set(28, {{"UnMounted", 0}, {"MainBranch1 mounted.", 1}, {"MainBranch2 mounted.", 2}});
  set(41, {{"UnMounted", 2}, {"Mounted", 1}});
  // The A lists leave choices out but keep the numbers, so a value means the same on both bodies.
  if (body_ == kBodyA) {
    set(1, {{"UnMounted", 0}, {"Intelligent 6 pos.", 4098}});
    set(2, {{"UnMounted", 0}, {"Intelligent", 2}});
    for (int n : {5, 8, 25, 27}) set(n, {{"Intelligent", 0}});
    for (int n : {10, 11, 13, 14, 15, 16, 17}) set(n, kNone);
    set(20, {{"UnMounted", 0}, {"Eyepiece TubeBase Port", 2}, {"Eyepiece TubeBase Assist", 3}});
  }
  for (int n = 1; n <= kRows; ++n) {
    bool on;
    // On the E body rows 21 and 23 are closed to the user because the rule of row 1 sets them.
    if (body_ == kBodyE)
      on = !(n == 21 || n == 23 || n == 34 || n == 35 || n == 36 || n == 38);
    else
      on = (n >= 1 && n <= 20) || (n >= 24 && n <= 32);
    enabled_[static_cast<size_t>(n)] = on;
  }
  // Values kept from the previous body may no longer be offered. Row 1 at 4113 becomes 0 on the A
  // body, because 4113 is not in its list.
  for (int n = 1; n <= kRows; ++n) Select(n, values_[static_cast<size_t>(n)]);
}

// Changes this row only and never calls OnChanged, so the rules can set each other's rows without
// looping. A caller that wants the dependent rows to follow must call OnChanged itself.
void CSetupRows::Select(int n, int v) {
  const auto& c = choices_[static_cast<size_t>(n)];
  int chosen = c.empty() ? 0 : c[0].value;
  for (const Choice& x : c)
    if (x.value == v) {
      chosen = v;
      break;
    }
  values_[static_cast<size_t>(n)] = chosen;
}

void CSetupRows::ShowStoreValues(sim::CKa7SimData& s) {
  // Row 41 offers only 2 and 1, so a stored 0 would fall back to its first choice, 2, which reads
  // "UnMounted".
  if (s.Live(acc::ZLKOffsetHandle) == 0) s.SetLive(acc::ZLKOffsetHandle, 1);
  for (int n = 1; n <= kRows; ++n) {
    int v = s.Live(kRowSpecs[n].offset);
    // XStage 1 with Encoder 0 gives 1, and with Encoder 1 gives 2. Without a stage the encoder is
    // ignored and the row shows 0.
    if (n == 14) v = s.Live(acc::XStage) <= 0 ? 0 : s.Live(acc::Encoder) <= 0 ? 1 : 2;
    Select(n, v);
  }
}

// Clears row 28 when the main branches cannot carry its choice. With both main rows at 0 it always
// goes to 0; with the first at 0 and the second at 1, a sub branch of 1 is cleared but 2 stays;
// with the first at 1 and the second at 0, only 2 is cleared.
void CSetupRows::SubBranchRule(int r1, int r2) {
  const int m1 = Value(r1), m2 = Value(r2), sub = Value(28);
  if (m1 == 0) {
    if (m2 == 0) Select(28, 0);
    else if (m2 == 1 && sub == 1) Select(28, 0);
  } else if (m1 == 1 && m2 == 0 && sub == 2) {
    Select(28, 0);
  }
}

// The row just changed keeps its value where it can, and the conflicting row gives way. Effects do
// not cascade, so each case must itself update everything that depends on the rows it touches.
void CSetupRows::OnChanged(int n) {
  switch (n) {
    case 1: {
      const int v = Value(1);
      // 4113, 4145 and 4369 turn row 23 on, while 0, 4097 and 4098 turn it off. Only 4369 turns
      // row 21 on.
      Select(23, v != 0 && v != 4097 && v != 4098 ? 1 : 0);
      Select(21, v == 4369 ? 1 : 0);
      enabled_[21] = false;
      break;
    }
    case 4:
    case 7: {
      const int mine = n, other = n == 4 ? 7 : 4;
      // Two turrets cannot share a place: setting row 4 to 2 while row 7 is 2 moves row 7 to 1.
      if (Value(mine) != 0 && Value(mine) == Value(other)) Select(other, Other(Value(mine)));
      // Both shutter rows are set again from their turrets, so a shutter choice made by hand lasts
      // only until row 4 or 7 changes or Sweep runs.
      Select(6, Value(4) != 0 ? 1 : 0);
      Select(9, Value(7) != 0 ? 1 : 0);
      break;
    }
    case 16:
    case 17: {
      const int mine = n, other = n == 16 ? 17 : 16;
      if (Value(mine) >= 1 && Value(mine) <= 3 && Value(other) == Value(mine)) Select(other, 0);
      break;
    }
    case 18:
      // The version limit comes first because its result feeds the next check: at V1.80 a choice
      // of 2 becomes 1, which then clears the halogen row. At V2.10 the 2 stays and row 19 is left
      // alone.
      if (VersionNumber(version_) <= 2.0 && Value(18) >= 2) Select(18, 1);
      if (Value(18) == 1 && Value(19) == 1) Select(19, 0);
      break;
    case 19:
      if (Value(19) == 1 && Value(18) == 1) Select(18, 0);
      break;
    case 24:
      if (Value(24) != 0 && Value(24) == Value(26)) Select(26, Other(Value(24)));
      SubBranchRule(24, 26);
      break;
    case 26:
      if (Value(26) != 0 && Value(26) == Value(24)) Select(24, Other(Value(26)));
      SubBranchRule(24, 26);
      break;
    case 28:
      SubBranchRule(24, 26);
      break;
    case 31:
      if (Value(31) == 1) Select(32, 0);
      break;
    case 32:
      if (Value(32) == 1) Select(31, 0);
      break;
    default:
      break;
  }
}

// The order settles conflicts in favour of the lower row. If rows 4 and 7 both hold 1, the pass
// for row 4 moves row 7 to 2, and the pass for row 7 finds nothing left to do.
void CSetupRows::Sweep() {
  for (int n = 1; n <= kRows; ++n) OnChanged(n);
}

void CSetupRows::ReadInto(sim::CKa7SimData& s) const {
  for (int n = 1; n <= kRows; ++n) {
    // One row feeds two fields: 2 stores XStage 1 and Encoder 1, 1 stores 1 and 0, and 0 clears
    // both.
    if (n == 14) {
      s.SetLive(acc::XStage, Value(14) != 0 ? 1 : 0);
      s.SetLive(acc::Encoder, Value(14) == 2 ? 1 : 0);
      continue;
    }
    s.SetLive(kRowSpecs[n].offset, Value(n));
  }
  // A lone second unit moves into the first place; a motorized second one takes the first place.
  auto pairRule = [&s](int p1, int m1, int p2, int m2) {
    // Place and motor flag move together, and the second unit's fields are emptied so that it is
    // not counted twice.
    if (s.Live(p1) == 0 && s.Live(p2) != 0) {
      s.SetLive(p1, s.Live(p2));
      s.SetLive(m1, s.Live(m2));
      s.SetLive(p2, 0);
      s.SetLive(m2, 0);
      return true;
    }
    // Swaps the units when only the second is motorized. Places 1 and 2 with motor flags 0 and 1
    // become places 2 and 1 with flags 1 and 0.
    if (s.Live(p1) != 0 && s.Live(p2) != 0 && s.Live(m1) == 0 && s.Live(m2) != 0) {
      const int oldPlace = s.Live(p1);
      s.SetLive(p1, s.Live(p2));
      s.SetLive(m1, s.Live(m2));
      s.SetLive(p2, oldPlace);
      s.SetLive(m2, 0);
    }
    // Only the move of a lone unit reports true; a swap reports false, so the sub branch below is
    // not changed by it.
    return false;
  };
  pairRule(acc::Turret1, acc::Turret1_Motorized, acc::Turret2, acc::Turret2_Motorized);
  // After the move the remaining main branch is the first one, so a mounted sub branch has to name
  // MainBranch1, value 1.
  if (pairRule(acc::MOSA_MainBranch1, acc::MOSA_MainBranch1_Motorized, acc::MOSA_MainBranch2,
               acc::MOSA_MainBranch2_Motorized) &&
      s.Live(acc::MOSA_SubBranch1) != 0)
    s.SetLive(acc::MOSA_SubBranch1, 1);
  if (s.Live(acc::FilterwheelBarrier1) == 0 && s.Live(acc::FilterwheelBarrier2) != 0) {
    s.SetLive(acc::FilterwheelBarrier1, s.Live(acc::FilterwheelBarrier2));
    s.SetLive(acc::FilterwheelBarrier2, 0);
  }
}

// Applies range limits, then the body's limits, then the conflict rules, directly to the store.
// The later steps compare exact values such as 1, so they rely on the clamping before them.
// Nosepiece is not clamped because its values are codes such as 4098, not a small range.
void NormalizeAccessories(sim::CKa7SimData& s, int body) {
  auto clamp = [&s](int off, int hi, int lo = 0) {
    int v = s.Live(off);
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    s.SetLive(off, v);
  };
  for (int off : {acc::Condenser, acc::Turret1, acc::Turret2, acc::Dia_LED, acc::MOSA_MainBranch1,
                  acc::MOSA_MainBranch2, acc::MOSA_SubBranch1})
    clamp(off, 2);
  for (int off : {acc::Shutter1, acc::Shutter2, acc::Eyepiece_TubeBase}) clamp(off, 3);
  for (int n : {3, 5, 6, 8, 9, 10, 11, 12, 13, 15, 19, 21, 22, 23, 25, 27, 30, 31, 32, 33, 34, 35, 36, 37, 38})
    clamp(kRowSpecs[n].offset, 1);
  clamp(acc::XStage, 1);
  clamp(acc::Encoder, 1);
  // Two choices, 0 and 1, like every other on/off row: a stored "UnMounted" stays so.
  clamp(acc::OPT_Zoom, 1);
  if (s.Live(acc::Epi_LED) == 1 && s.Live(acc::Fervolux) == 1) s.SetLive(acc::Fervolux, 0);
  // Replaces units the A body does not offer with ones it does, so they stay mounted. Without this
  // a stored 4113 would fall back to "UnMounted" when the row is selected; here it becomes 4098.
  if (body == kBodyA) {
    const int np = s.Live(acc::Nosepiece);
    if (np == 4097 || np == 4113 || np == 4145 || np == 4369) s.SetLive(acc::Nosepiece, 4098);
    if (s.Live(acc::Condenser) == 1) s.SetLive(acc::Condenser, 2);
    for (int off : {acc::Turret1_Motorized, acc::Turret2_Motorized, acc::MOSA_MainBranch1_Motorized,
                    acc::MOSA_MainBranch2_Motorized})
      if (s.Live(off) == 1) s.SetLive(off, 0);
    if (s.Live(acc::Eyepiece_TubeBase) == 1) s.SetLive(acc::Eyepiece_TubeBase, 2);
  }
  const int t1 = s.Live(acc::Turret1), t2 = s.Live(acc::Turret2);
  // Turret2 keeps its place here and Turret1 moves: both at 2 leaves Turret1 at 1.
  if (t1 != 0 && t1 == t2) s.SetLive(acc::Turret1, Other(t1));
  const int s1 = s.Live(acc::Shutter1);
  if (s1 >= 1 && s1 <= 3 && s.Live(acc::Shutter2) == s1) s.SetLive(acc::Shutter2, 0);
  if (s.Live(acc::Dia_LED) >= 1 && s.Live(acc::Dia_Halogen) == 1) s.SetLive(acc::Dia_Halogen, 0);
  const int m1 = s.Live(acc::MOSA_MainBranch1), m2 = s.Live(acc::MOSA_MainBranch2);
  if (m1 != 0 && m1 == m2) s.SetLive(acc::MOSA_MainBranch2, Other(m1));
  // Read again because MainBranch2 may just have moved. The cases below match those of
  // SubBranchRule.
  const int a = s.Live(acc::MOSA_MainBranch1), b = s.Live(acc::MOSA_MainBranch2), sub = s.Live(acc::MOSA_SubBranch1);
  if (a == 0) {
    if (b == 0 || (b == 1 && sub == 1)) s.SetLive(acc::MOSA_SubBranch1, 0);
  } else if (a == 1 && b == 0 && sub == 2) {
    s.SetLive(acc::MOSA_SubBranch1, 0);
  }
}

void SetDefaultAccessories(sim::CKa7SimData& s, int body) {
  s.ResetStatus();
  for (int n = 1; n <= kRows; ++n) s.SetLive(kRowSpecs[n].offset, body == kBodyA ? kRowSpecs[n].defA : kRowSpecs[n].defE);
  // The loop wrote only XStage for row 14. With Encoder 1 the E body's default shows as "Mounted
  // with encoder".
  s.SetLive(acc::Encoder, body == kBodyA ? 0 : 1);
}

// Overrides whatever the rows stored, so it has to follow ReadInto to have effect. The turret
// shutters are derived from the turret places, which ReadInto may have exchanged.
void ApplyBodyTypeRestrictions(sim::CKa7SimData& s, int body) {
  if (body == kBodyA) {
    for (int off : {acc::Correction_Collar, acc::Correction_CollarType, acc::ZLK, acc::Extension_Box, acc::Analyzer,
                    acc::DSC1, acc::DSC2, acc::JOY, acc::PWSUnit, acc::BottomUnit, acc::Brisa})
      s.SetLive(off, 0);
  } else {
    s.SetLive(acc::DSC1, 0);
    s.SetLive(acc::DSC2, 0);
  }
  s.SetLive(acc::Main, 1);
  s.SetLive(acc::Turret1_Shutter, s.Live(acc::Turret1) != 0 ? 1 : 0);
  s.SetLive(acc::Turret2_Shutter, s.Live(acc::Turret2) != 0 ? 1 : 0);
}

std::string FirstUnitVersion(const sim::CKa7SimData& s) { return s.ImgText(img::UnitVersions, 16); }

void WriteMainVersion(sim::CKa7SimData& s, const std::string& version) {
  // An empty text would blank every unit's version: keep them instead.
  if (version.empty()) return;
  // Fifteen characters stay below the 16 given as the field size.
  const std::string v = version.substr(0, 15);
  for (int u = 0; u < 9; ++u) {
    const int off = img::UnitVersions + img::UnitVersionSize * u;
    // A unit without a version text keeps its empty field, so only units that already report a
    // version get the new one.
    if (!s.ImgText(off, 16).empty()) s.SetImgText(off, 16, v);
  }
}

namespace {
// Any other type yields null, and the callers then leave files and store untouched.
const char* Suffix(int type) { return type == kBodyE ? ".Ka7E" : type == kBodyA ? ".Ka7A" : nullptr; }
}  // namespace

void SaveAllSettings(sim::CKa7SimData& s) {
  // The store's save writes the pair (its folder first) and refreshes the copies of its type.
  s.SaveSettings();
}

// The target is chosen by the store's ControllerType, so that must already name the body whose
// copies are to be written. Each file is copied only if it exists.
void CopyToBodyTypeFiles(sim::CKa7SimData& s) {
  const char* suffix = Suffix(s.ControllerType);
  if (!suffix) return;
  if (platform::FileExists(s.IniPath())) platform::CopyFileAtomic(s.IniPath(), s.IniPath() + suffix);
  if (platform::FileExists(s.BinPath())) platform::CopyFileAtomic(s.BinPath(), s.BinPath() + suffix);
}

bool SwitchBodyTypeFiles(sim::CKa7SimData& s, int body) {
  const char* suffix = Suffix(body);
  if (!suffix) return false;
  const std::string ini = s.IniPath() + suffix, bin = s.BinPath() + suffix;
  // Both copies are checked before anything changes, so an incomplete pair leaves the store as it
  // was.
  if (!platform::FileExists(ini) || !platform::FileExists(bin)) return false;
  // The old way copied the type's pair over the main pair and back again: a
  // failure between the two left the wrong pair live. The copies are read in
  // place instead; the backups are still made, for whoever looks for them.
  platform::CopyFileAtomic(s.IniPath(), s.IniPath() + ".bak");
  platform::CopyFileAtomic(s.BinPath(), s.BinPath() + ".bak");
  // These two values are put back after the load, so the copies cannot change them. ControllerType
  // therefore still holds the earlier type on return, and switching it is left to the caller.
  const int show = s.Img(img::ShowSimulator);
  const int type = s.ControllerType;
  s.LoadSettingsFrom(ini, bin);
  s.ControllerType = type;
  s.SetImg(img::ShowSimulator, show);
  return true;
}

// Writes four records of two names, one per NameSlot. The bodies differ only in the third:
// "B100,AUX" for E and "AUX,AUX" for A.
void SetDefaultPrismNames(sim::CKa7SimData& s, int body) {
  static const char* const kE[4][2] = {{"EYE", "EYE"}, {"R100", "R100"}, {"B100", "AUX"}, {"L100", "L100"}};
  static const char* const kA[4][2] = {{"EYE", "EYE"}, {"R100", "R100"}, {"AUX", "AUX"}, {"L100", "L100"}};
  const auto& t = body == kBodyA ? kA : kE;
  for (int p = 0; p < 4; ++p) {
    char rec[128];
    std::snprintf(rec, sizeof rec, "%s,%s", t[p][0], t[p][1]);
    s.SetImgText(img::LightPath_Prism + img::NameSlot * p, img::NameSlot, rec);
  }
}

}  // namespace ka7::simsetup
