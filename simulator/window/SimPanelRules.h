#pragma once
// Rules of the LED illuminator panel and the mode preset editor, apart from
// their widgets.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "BrisaSimStore.h"
#include "SimData.h"

namespace ka7::simwin {

// --- LED illuminator panel ---

// The new intensity of every channel of a linked set of channel n (1..4) to v:
// channels with a reference (>= 0) scale with it, exactly in integers, so the
// channel set gets v itself; -1 for a channel that keeps its intensity.
std::array<int32_t, 4> LinkedSetValues(const simsetup::BrisaUnitRecord& unit, int n, int32_t v);

class CBrisaPanelRules {
 public:
  explicit CBrisaPanelRules(simsetup::CBrisaSimStore& store) : b_(store) {}
  // Channel n's switch ticked or cleared.
  void OnSwitch(int unit, int n, bool on);
  // Intensity typed into channel n's field; false when it lies outside the
  // unit's range (the field then shows the current intensity again).
  bool OnIntensityText(int unit, int n, const std::string& text);
  // Trackbar of channel n: Qt's slider actions mapped to the scroll codes.
  enum class Scroll { PageLeft, PageRight, Thumb, End, Other };
  void OnTrackbar(int unit, int n, Scroll code, int thumb);
  // Mode list changed to m; false when refused (Vis needs the Industry type).
  bool OnSyncMode(int unit, int m);
  // Application list changed to a; false when refused (Bio with Vis).
  bool OnUseType(int unit, int a);
  // Enabling of the application list: version text's second character from '2'.
  static bool UseTypeEnabled(const simsetup::BrisaUnitRecord& r);

 private:
  void SetValue(int unit, int n, int32_t v);
  simsetup::CBrisaSimStore& b_;
};

// --- mode preset editor ---

inline constexpr int kPresetAreaFirst = 3048, kPresetAreaEnd = 25000;
inline constexpr int kPresetNames = 24028, kPresetNameSize = 15;

struct PresetRow {
  const char* label;
  int unit;
};
extern const PresetRow kPresetRows[26];

class CModePresetModel {
 public:
  explicit CModePresetModel(sim::CKa7SimData& store);
  // The shown preset's values (1..8).
  std::string Name(int preset) const;
  int32_t Value(int preset, int unit) const;
  bool Used(int preset, int unit) const;
  // Stores a preset from the editor's texts: the name cut to 4 characters, values read as decimal numbers.
  void Store(int preset, const std::string& name, const std::vector<std::string>& values,
             const std::vector<bool>& used);
  // "OK": writes the presets back and marks all eight changed.
  void WriteBack();

 private:
  sim::CKa7SimData& s_;
  std::vector<uint8_t> copy_;  // image bytes kPresetAreaFirst..kPresetAreaEnd
  int32_t Word(int off) const;
  void SetWord(int off, int32_t v);
};

}  // namespace ka7::simwin
