/*
 * Turns input on the LED panel into store calls and holds the preset editor's working copy. The
 * panel rules keep no unit state: each handler asks the store afresh, refuses or limits the input,
 * and passes intensities to SetValue, which picks between a linked set and one value for the whole
 * unit. The preset model copies one block of the image when built, edits that copy in Store, and
 * hands it back only in WriteBack, followed by change marks and a signal.
 */
#include "SimPanelRules.h"

#include <cstdlib>
#include <cstring>

#include "SimUtil.h"

namespace ka7::simwin {

// Each channel gets its reference times v divided by channel n's reference. With references 50,
// 100, -1, 0 and channel 1 set to 20, the result is 20, 40, -1, 0. n must be 1..4, as it indexes
// the references unchecked.
std::array<int32_t, 4> LinkedSetValues(const simsetup::BrisaUnitRecord& u, int n, int32_t v) {
  std::array<int32_t, 4> out{-1, -1, -1, -1};
  int32_t ref[4];
  std::memcpy(ref, reinterpret_cast<const uint8_t*>(&u) + offsetof(simsetup::BrisaUnitRecord, multiRef), sizeof ref);
  const int32_t r = ref[n - 1];
  // A set channel without a reference has no ratio to pass on, so it changes alone even if others
  // have references.
  if (r < 0) {
    out[static_cast<size_t>(n - 1)] = v;
    return out;
  }
  // A reference of 0 counts as 1, here and in the loop, which rules out a division by zero.
  const int64_t div = r == 0 ? 1 : r;
  for (int k = 0; k < 4; ++k) {
    if (ref[k] < 0) continue;
    // 64 bits hold the product of two 32-bit numbers. Multiplying before dividing keeps the ratio:
    // 30 * 25 / 40 gives 18, where dividing first would give 0.
    const int64_t mk = ref[k] == 0 ? 1 : ref[k];
    // In integers: a floating ratio cut toward zero gave one less for some pairs (7 and 61).
    out[static_cast<size_t>(k)] = static_cast<int32_t>(mk * v / div);
  }
  return out;
}

// Channel 1 outside sync mode 1 acts as the master and sets the whole unit to v; any other case is
// a linked set. Callers check or limit v first, as no range is tested here.
void CBrisaPanelRules::SetValue(int unit, int n, int32_t v) {
  simsetup::BrisaUnitRecord r{};
  b_.GetUnit(unit, &r);
  int32_t sync;
  std::memcpy(&sync, reinterpret_cast<const uint8_t*>(&r) + offsetof(simsetup::BrisaUnitRecord, syncMode), 4);
  if (sync == 1 || n != 1) {
    const auto values = LinkedSetValues(r, n, v);
    // -1 marks a channel that keeps its intensity, so negative entries are not sent.
    for (int k = 0; k < 4; ++k)
      if (values[static_cast<size_t>(k)] >= 0) b_.SetIntensity(unit, k + 1, values[static_cast<size_t>(k)]);
  } else {
    b_.SetAllIntensities(unit, v);
  }
}

// Follows the same master rule as SetValue, so switch and intensity of channel 1 reach the same
// channels. Switches are not linked through references.
void CBrisaPanelRules::OnSwitch(int unit, int n, bool on) {
  if (b_.GetSyncMode(unit) == 1 || n != 1)
    b_.SetSwitch(unit, n, on ? 1 : 0);
  else
    b_.SetAllSwitches(unit, on ? 1 : 0);
}

bool CBrisaPanelRules::OnIntensityText(int unit, int n, const std::string& text) {
  // An empty field or text without a leading number counts as 0, which is then refused if the
  // unit's minimum is higher.
  const long v = text.empty() ? 0 : std::strtol(text.c_str(), nullptr, 10);
  simsetup::BrisaUnitRecord r{};
  b_.GetUnit(unit, &r);
  int32_t lo, hi;
  std::memcpy(&lo, reinterpret_cast<const uint8_t*>(&r) + offsetof(simsetup::BrisaUnitRecord, intensityMin), 4);
  std::memcpy(&hi, reinterpret_cast<const uint8_t*>(&r) + offsetof(simsetup::BrisaUnitRecord, intensityMax), 4);
  // The comparison is made on the long, before the cast, so a huge number is refused and not
  // wrapped into the range.
  if (v < lo || v > hi) return false;
  SetValue(unit, n, static_cast<int32_t>(v));
  return true;
}

void CBrisaPanelRules::OnTrackbar(int unit, int n, Scroll code, int thumb) {
  simsetup::BrisaUnitRecord r{};
  b_.GetUnit(unit, &r);
  int32_t lo, hi, cur[4];
  std::memcpy(&lo, reinterpret_cast<const uint8_t*>(&r) + offsetof(simsetup::BrisaUnitRecord, intensityMin), 4);
  std::memcpy(&hi, reinterpret_cast<const uint8_t*>(&r) + offsetof(simsetup::BrisaUnitRecord, intensityMax), 4);
  std::memcpy(cur, reinterpret_cast<const uint8_t*>(&r) + offsetof(simsetup::BrisaUnitRecord, channelIntensity), 16);
  // Page steps start from the stored intensity, not from the slider: with a minimum of 10, a step
  // left from 25 gives 5 and is raised to 10.
  int32_t v = cur[n - 1];
  switch (code) {
    case Scroll::PageLeft:
      v -= 20;
      if (v < lo) v = lo;
      break;
    case Scroll::PageRight:
      v += 20;
      if (v > hi) v = hi;
      break;
    case Scroll::Thumb:
      v = thumb;
      break;
    // The end of a scroll stores nothing. Other, in contrast, goes on and sets the present
    // intensity again, which also rescales the linked channels.
    case Scroll::End:
      return;
    case Scroll::Other:
      break;
  }
  // A negative value is dropped before the limits below could turn it into a valid intensity.
  if (v < 0) return;
  // The trackbar runs 0..100 whatever the unit's range is: keep what it stores inside the range.
  if (v > hi && hi >= lo) v = hi;
  // Both limits apply only if the range is in order; with hi below lo the two would contradict
  // each other.
  if (v < lo && hi >= lo) v = lo;
  SetValue(unit, n, v);
}

// Mode 2 and use type 0 exclude each other; OnUseType guards the other direction, so a change to
// this rule belongs in both. A refusal returns before the store is touched, while an accepted mode
// also resets the unit's outputs.
bool CBrisaPanelRules::OnSyncMode(int unit, int m) {
  if (m == 2 && b_.GetUseType(unit) == 0) return false;
  b_.SetSyncMode(unit, m);
  b_.ResetUnitOutputs(unit);
  return true;
}

bool CBrisaPanelRules::OnUseType(int unit, int a) {
  if (a == 0 && b_.GetSyncMode(unit) == 2) return false;
  b_.SetUseType(unit, a);
  return true;
}

bool CBrisaPanelRules::UseTypeEnabled(const simsetup::BrisaUnitRecord& r) {
  char16_t v[7];
  std::memcpy(v, reinterpret_cast<const uint8_t*>(&r) + offsetof(simsetup::BrisaUnitRecord, cpuVersion), sizeof v);
  // The first character is tested too, so that an empty version is not judged by what lies behind
  // its terminator. "V2" enables the list, "V1" does not.
  return v[0] != 0 && v[1] >= u'2';
}

// --- presets ---

const PresetRow kPresetRows[26] = {
    {"NOSEPIECE", 0x80},         {"CONDENSER", 0x88},          {"TURRET1POS", 0x8C},
    {"TURRET1SHUTTER", 0x8D},    {"TURRET2POS", 0x90},         {"TURRET2SHUTTER", 0x91},
    {"FILTERWHEEL_BARRIER1", 0x94}, {"FILTERWHEEL_BARRIER2", 0x95}, {"LIGHTPATH", 0x98},
    {"ZPOSITION", 0xA0},         {"XPOSITION", 0xA8},          {"YPOSITION", 0xAC},
    {"SHUTTER1", 0xB0},          {"SHUTTER2", 0xB1},           {"DIALAMP_SWITCH", 0xB4},
    {"DIALAMP_POS", 0xB5},       {"HALOGEN_LAMP_SWITCH", 0xB6}, {"HALOGEN_LAMP_POS", 0xB7},
    {"EYEPIECE_TUBEBASE_TURRET", 0xB9}, {"MOSA_MAIN_BRANCH1", 0xC0}, {"MOSA_MAIN_BRANCH2", 0xC1},
    {"MOSA_SUB_BRANCH", 0xC2},   {"CORRECTION_COLLAR", 0xBC},  {"ZLK_SWITCH", 0xC8},
    {"ZLK_OFFSET", 0xC9},        {"ZLK_DM", 0xCA},
};

// Image offset x is found at copy_[x - kPresetAreaFirst]; the accessors below all subtract it.
CModePresetModel::CModePresetModel(sim::CKa7SimData& store) : s_(store), copy_(kPresetAreaEnd - kPresetAreaFirst) {
  s_.ImgBytes(kPresetAreaFirst, copy_.data(), copy_.size());
}

// off is an image offset, and its four bytes must lie within the copied block. memcpy allows any
// alignment.
int32_t CModePresetModel::Word(int off) const {
  int32_t v;
  std::memcpy(&v, copy_.data() + (off - kPresetAreaFirst), 4);
  return v;
}

void CModePresetModel::SetWord(int off, int32_t v) { std::memcpy(copy_.data() + (off - kPresetAreaFirst), &v, 4); }

// strnlen stops at the slot's 15 bytes, so a name that fills it without a terminator does not run
// into the next one.
std::string CModePresetModel::Name(int p) const {
  const char* n = reinterpret_cast<const char*>(copy_.data() + (kPresetNames + kPresetNameSize * p - kPresetAreaFirst));
  return std::string(n, strnlen(n, kPresetNameSize));
}

// Each preset has 1024 bytes, one word per unit number: preset 1, unit 0x80 lies 1024 + 512 = 1536
// bytes into the table.
int32_t CModePresetModel::Value(int p, int unit) const { return Word(sim::img::ModePresetValues + 1024 * p + 4 * unit); }

// Only exactly 1 counts as used; Store writes nothing but 1 or 0.
bool CModePresetModel::Used(int p, int unit) const {
  return Word(sim::img::ModePresetEnables + 1024 * p + 4 * unit) == 1;
}

void CModePresetModel::Store(int p, const std::string& name, const std::vector<std::string>& values,
                             const std::vector<bool>& used) {
  if (p < 1 || p > 8) return;
  uint8_t* slot = copy_.data() + (kPresetNames + kPresetNameSize * p - kPresetAreaFirst);
  // Clearing the whole slot removes the rest of a longer old name and leaves the new one
  // terminated.
  std::memset(slot, 0, kPresetNameSize);
  std::memcpy(slot, name.data(), name.size() < 4 ? name.size() : 4);
  // values and used must follow the order of kPresetRows. Rows past the end of values keep their
  // words, and a missing used entry counts as false.
  for (size_t i = 0; i < 26 && i < values.size(); ++i) {
    SetWord(sim::img::ModePresetValues + 1024 * p + 4 * kPresetRows[i].unit, simsetup::DecToInt(values[i].c_str()));
    SetWord(sim::img::ModePresetEnables + 1024 * p + 4 * kPresetRows[i].unit, i < used.size() && used[i] ? 1 : 0);
  }
}

// The lengths span ten slots per table, 10 * 1024 and 10 * 15 bytes, so slots 0 and 9, which Store
// never edits, go back as they were copied.
void CModePresetModel::WriteBack() {
  // Use flags, values, then the 150 name bytes: the rest of the block stays the store's.
  s_.SetImgBytes(sim::img::ModePresetEnables, copy_.data() + (sim::img::ModePresetEnables - kPresetAreaFirst),
                 13788 - 3548);
  s_.SetImgBytes(sim::img::ModePresetValues, copy_.data() + (sim::img::ModePresetValues - kPresetAreaFirst),
                 24028 - 13788);
  s_.SetImgBytes(kPresetNames, copy_.data() + (kPresetNames - kPresetAreaFirst), 150);
  // Preset p has bit p - 1 in both groups. The marks are set before SignalChange, so they are in
  // place when the change is announced.
  for (int p = 1; p <= 8; ++p) {
    s_.MarkChangedGr2(0, p - 1, true);
    s_.MarkChangedGr2(1, p - 1, true);
  }
  s_.SignalChange(true);
}

}  // namespace ka7::simwin
