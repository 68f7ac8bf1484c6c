#pragma once
// The rules of the set-up dialog: its 45 accessory rows with their choices per
// body type, the defaults, how stored values are brought into range, how rows
// follow each other, and what OK stores. The dialog only shows rows.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "SimData.h"

namespace ka7::simsetup {

using sim::kBodyA;
using sim::kBodyE;
inline constexpr int kRows = 45;

struct Choice {
  std::string text;
  int value;
};

struct RowSpec {
  const char* label;
  int offset;  // live accessory field
  int defE, defA;
};
extern const RowSpec kRowSpecs[kRows + 1];  // index 1..45

// The main version list.
extern const char* const kMainVersions[18];

class CSetupRows {
 public:
  // Fills the choices of every row for the body type.
  void Fill(int bodyType);
  const std::vector<Choice>& Choices(int n) const { return choices_[static_cast<size_t>(n)]; }
  int Value(int n) const { return values_[static_cast<size_t>(n)]; }
  // Selects the choice with value v; the first choice when none has it.
  void Select(int n, int v);
  bool Enabled(int n) const { return enabled_[static_cast<size_t>(n)]; }
  int BodyType() const { return body_; }
  void SetMainVersion(const std::string& v) { version_ = v; }
  const std::string& MainVersion() const { return version_; }

  // Rows from the store (row 14 from XStage and Encoder); a ZLKOffsetHandle of 0 becomes 1 first.
  void ShowStoreValues(sim::CKa7SimData& s);
  // What a change of row n makes the other rows do; the row-1 rule keeps row 21 disabled.
  void OnChanged(int n);
  // Every row's rule, 1 to 45 in order.
  void Sweep();
  // The rows into the store, a lone second unit moved into the first place.
  void ReadInto(sim::CKa7SimData& s) const;

  // The row-18 rule's version number: the text without its first character, as a decimal.
  static double VersionNumber(const std::string& v);

 private:
  void SubBranchRule(int main1Row, int main2Row);
  void SetIf(int n, int v) { Select(n, v); }
  std::array<std::vector<Choice>, kRows + 1> choices_;
  std::array<int, kRows + 1> values_{};
  std::array<bool, kRows + 1> enabled_{};
  int body_ = kBodyE;
  std::string version_ = "V1.80";
};

// Store rules of the dialog.
void NormalizeAccessories(sim::CKa7SimData& s, int bodyType);
void SetDefaultAccessories(sim::CKa7SimData& s, int bodyType);
void ApplyBodyTypeRestrictions(sim::CKa7SimData& s, int bodyType);
// Writes the main version into every unit whose version text is not empty
// (an empty text changes nothing; a long one is cut to 15 characters).
void WriteMainVersion(sim::CKa7SimData& s, const std::string& version);
std::string FirstUnitVersion(const sim::CKa7SimData& s);

// The per-type copies of the settings pair.
void SaveAllSettings(sim::CKa7SimData& s);
void CopyToBodyTypeFiles(sim::CKa7SimData& s);
// Loads a body type's copies straight into the store; the main pair on disk is
// not touched. False when the type has no complete pair of copies.
bool SwitchBodyTypeFiles(sim::CKa7SimData& s, int bodyType);
void SetDefaultPrismNames(sim::CKa7SimData& s, int bodyType);

}  // namespace ka7::simsetup
